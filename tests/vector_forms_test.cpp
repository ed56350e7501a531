// The names of the vector forms, and what this processor is found to run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector_forms.h"

namespace {

TEST(VectorForms, NamesReadBackAsTheirForm)
{
    // Plain counts as 8 bytes wide, so it sorts below the 16-byte forms in the width order checked
    // further down.
    const struct {
        VectorForm form;
        const char* name;
        std::size_t bytes;  // 0 for SVE's, known only to the processor
    } forms[] = {
        {VectorForm::plain, "plain", 8}, {VectorForm::sse2, "sse2", 16},
        {VectorForm::avx2, "avx2", 32},  {VectorForm::avx512, "avx512", 64},
        {VectorForm::neon, "neon", 16},  {VectorForm::sve, "sve", 0},
    };
    for (const auto& f : forms) {
        EXPECT_STREQ(vector_form_name(f.form), f.name);
        // Starting from plain means the other five rows pass only if parsing really stores the
        // form.
        VectorForm parsed = VectorForm::plain;
        EXPECT_TRUE(parse_vector_form(f.name, parsed)) << f.name;
        EXPECT_EQ(parsed, f.form) << f.name;
        if (f.bytes != 0) {
            EXPECT_EQ(vector_form_bytes(f.form), f.bytes) << f.name;
        }
    }
    // Near misses: the match is exact, so case, a shortened name, a hyphen or a trailing space
    // each make it fail.
    for (const char* name : {"", "AVX2", "sse", "avx-512", "plain "}) {
        // A failed parse must leave the caller's value alone; neon, unlike plain, would also
        // reveal a reset to the first form.
        VectorForm parsed = VectorForm::neon;
        EXPECT_FALSE(parse_vector_form(name, parsed)) << '"' << name << '"';
        EXPECT_EQ(parsed, VectorForm::neon) << '"' << name << '"';
    }
}

TEST(VectorForms, RunnableGoFromPlainToTheWidestEachNoNarrower)
{
    const std::vector<VectorForm> forms = runnable_vector_forms();
    // Stops the test here when the list is empty, since front() and back() would then be
    // undefined.
    ASSERT_FALSE(forms.empty());
    EXPECT_EQ(forms.front(), VectorForm::plain);
    EXPECT_EQ(forms.back(), widest_vector_form());
    // Equal widths may follow each other, as with neon at 16 bytes and then sve at 16.
    for (std::size_t k = 1; k < forms.size(); ++k) {
        EXPECT_GE(vector_form_bytes(forms[k]), vector_form_bytes(forms[k - 1]))
            << vector_form_name(forms[k]);
    }
#if defined(__x86_64__)
    // SSE2 is part of every x86-64 processor.
    ASSERT_GE(forms.size(), 2u);
    EXPECT_EQ(forms[1], VectorForm::sse2);
#elif defined(__aarch64__)
    ASSERT_GE(forms.size(), 2u);
    EXPECT_EQ(forms[1], VectorForm::neon);
#endif
}

TEST(VectorForms, SveHasALengthWhereItRuns)
{
    // Asked on every processor, because 0 is the required answer where SVE is not the widest form.
    const std::size_t bytes = vector_form_bytes(VectorForm::sve);
    if (widest_vector_form() == VectorForm::sve) {
        // A multiple of 16 from 16 to 256.
        EXPECT_TRUE(bytes >= 16 && bytes <= 256 && bytes % 16 == 0) << bytes;
    } else {
        EXPECT_EQ(bytes, 0u);
    }
}

}  // namespace
