#include "vector_forms.h"

#include "line_sweep_forms.h"

namespace {

const struct {
    VectorForm form;
    const char* name;
} FORM_NAMES[] = {
    {VectorForm::plain, "plain"},   {VectorForm::sse2, "sse2"}, {VectorForm::avx2, "avx2"},
    {VectorForm::avx512, "avx512"}, {VectorForm::neon, "neon"}, {VectorForm::sve, "sve"},
};

// The forms of each instruction set, narrowest first: a processor that runs one runs those
// before it too.
#if defined(__x86_64__)
const VectorForm ISA_FORMS[] = {VectorForm::plain, VectorForm::sse2, VectorForm::avx2,
                                VectorForm::avx512};
#elif defined(__aarch64__)
const VectorForm ISA_FORMS[] = {VectorForm::plain, VectorForm::neon, VectorForm::sve};
#else
const VectorForm ISA_FORMS[] = {VectorForm::plain};
#endif

}  // namespace

const char* vector_form_name(VectorForm form)
{
    for (const auto& entry : FORM_NAMES) {
        if (entry.form == form) {
            return entry.name;
        }
    }
    return "unknown";
}

bool parse_vector_form(std::string_view name, VectorForm& form)
{
    for (const auto& entry : FORM_NAMES) {
        if (name == entry.name) {
            form = entry.form;
            return true;
        }
    }
    return false;
}

std::size_t vector_form_bytes(VectorForm form)
{
    switch (form) {
        case VectorForm::plain:
            return 8;
        case VectorForm::sse2:
        case VectorForm::neon:
            return 16;
        case VectorForm::avx2:
            return 32;
        case VectorForm::avx512:
            return 64;
        case VectorForm::sve:
#if defined(__aarch64__)
            return widest_vector_form() == VectorForm::sve ? sve_vector_bytes() : 0;
#else
            return 0;
#endif
    }
    return 0;
}

std::vector<VectorForm> runnable_vector_forms()
{
    const VectorForm widest = widest_vector_form();
    std::vector<VectorForm> forms;
    for (VectorForm form : ISA_FORMS) {
        forms.push_back(form);
        if (form == widest) {
            break;
        }
    }
    return forms;
}
