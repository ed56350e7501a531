// The widths of load and store that the sweeps over the lines come in (line_sweeps.h): plain
// 8-byte words for every processor, and the vector forms of x86-64 and 64-bit ARM. Which of
// them this processor runs is asked at run time, so that one build uses the widest form of
// the machine it runs on while its baseline instruction set stays the oldest of its family.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

enum class VectorForm { plain, sse2, avx2, avx512, neon, sve };

// "plain", "sse2", "avx2", "avx512", "neon" or "sve".
const char* vector_form_name(VectorForm form);

// The form of that name; false, leaving `form` alone, for a name that is none of them.
bool parse_vector_form(std::string_view name, VectorForm& form);

// The bytes of one load or store of the form: 8, 16, 32, 64, 16, and for SVE the vector length
// of this processor, which only it knows (0 where SVE does not run).
std::size_t vector_form_bytes(VectorForm form);

// The widest form that both this processor and its operating system enable: AVX-512 needs its
// registers saved by the system as well as the instructions. On x86-64 at least sse2, on
// 64-bit ARM at least neon, elsewhere plain.
VectorForm widest_vector_form();

// Every form this processor runs, from plain to the widest, so that a narrower one may be
// chosen.
std::vector<VectorForm> runnable_vector_forms();
