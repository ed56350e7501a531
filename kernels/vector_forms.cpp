#include "vector_forms.h"

#include "line_sweep_forms.h"

namespace {

enum class InstructionSet { any, x86_64, aarch64 };

// One row per form: its name, the bytes of one load or store (SVE's the processor's vector
// length, 0 here) and the instruction set that runs it, narrowest first within each set: a
// processor that runs one runs those before it too.
const struct {
    VectorForm form;
    const char* name;
    std::size_t bytes;
    InstructionSet set;
} FORMS[] = {
    {VectorForm::plain, "plain", 8, InstructionSet::any},
    {VectorForm::sse2, "sse2", 16, InstructionSet::x86_64},
    {VectorForm::avx2, "avx2", 32, InstructionSet::x86_64},
    {VectorForm::avx512, "avx512", 64, InstructionSet::x86_64},
    {VectorForm::neon, "neon", 16, InstructionSet::aarch64},
    {VectorForm::sve, "sve", 0, InstructionSet::aarch64},
};

#if defined(__x86_64__)
constexpr InstructionSet THIS_SET = InstructionSet::x86_64;
#elif defined(__aarch64__)
constexpr InstructionSet THIS_SET = InstructionSet::aarch64;
#else
constexpr InstructionSet THIS_SET = InstructionSet::any;
#endif

}  // namespace

const char* vector_form_name(VectorForm form)
{
    for (const auto& entry : FORMS) {
        if (entry.form == form) {
            return entry.name;
        }
    }
    return "unknown";
}

bool parse_vector_form(std::string_view name, VectorForm& form)
{
    for (const auto& entry : FORMS) {
        if (name == entry.name) {
            form = entry.form;
            return true;
        }
    }
    return false;
}

std::size_t vector_form_bytes(VectorForm form)
{
    if (form == VectorForm::sve) {
#if defined(__aarch64__)
        return widest_vector_form() == VectorForm::sve ? sve_vector_bytes() : 0;
#else
        return 0;
#endif
    }
    for (const auto& entry : FORMS) {
        if (entry.form == form) {
            return entry.bytes;
        }
    }
    return 0;
}

std::vector<VectorForm> runnable_vector_forms()
{
    const VectorForm widest = widest_vector_form();
    std::vector<VectorForm> forms;
    for (const auto& entry : FORMS) {
        if (entry.set != InstructionSet::any && entry.set != THIS_SET) {
            continue;
        }
        forms.push_back(entry.form);
        if (entry.form == widest) {
            break;
        }
    }
    return forms;
}
