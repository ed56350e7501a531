#include "line_sweeps.h"

#include "line_sweep_forms.h"

namespace {

struct FormSweeps {
    VectorForm form;
    StreamReads reads;
    StreamReads prefetched_reads;
    StreamWrites writes;
    StreamWrites writes_nontemporal;
};

// The forms built for this instruction set.
const FormSweeps SWEEPS[] = {
    {VectorForm::plain, stream_reads_plain, prefetched_stream_reads_plain, stream_writes_plain,
     nullptr},
#if defined(__x86_64__)
    {VectorForm::sse2, stream_reads_sse2, prefetched_stream_reads_sse2, stream_writes_sse2,
     stream_writes_nontemporal_sse2},
    {VectorForm::avx2, stream_reads_avx2, prefetched_stream_reads_avx2, stream_writes_avx2,
     stream_writes_nontemporal_avx2},
    {VectorForm::avx512, stream_reads_avx512, prefetched_stream_reads_avx512, stream_writes_avx512,
     stream_writes_nontemporal_avx512},
#elif defined(__aarch64__)
    {VectorForm::neon, stream_reads_neon, prefetched_stream_reads_neon, stream_writes_neon,
     stream_writes_nontemporal_neon},
    {VectorForm::sve, stream_reads_sve, prefetched_stream_reads_sve, stream_writes_sve,
     stream_writes_nontemporal_sve},
#endif
};

const FormSweeps* sweeps_of(VectorForm form)
{
    for (const FormSweeps& sweeps : SWEEPS) {
        if (sweeps.form == form) {
            return &sweeps;
        }
    }
    return nullptr;
}

}  // namespace

StreamReads stream_reads(VectorForm form)
{
    const FormSweeps* sweeps = sweeps_of(form);
    return sweeps != nullptr ? sweeps->reads : nullptr;
}

StreamReads prefetched_stream_reads(VectorForm form)
{
    const FormSweeps* sweeps = sweeps_of(form);
    return sweeps != nullptr ? sweeps->prefetched_reads : nullptr;
}

StreamWrites stream_writes(VectorForm form)
{
    const FormSweeps* sweeps = sweeps_of(form);
    return sweeps != nullptr ? sweeps->writes : nullptr;
}

StreamWrites stream_writes_nontemporal(VectorForm form)
{
    const FormSweeps* sweeps = sweeps_of(form);
    return sweeps != nullptr ? sweeps->writes_nontemporal : nullptr;
}
