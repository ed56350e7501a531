// The steps that the machine-code guard's tests share: the listing of a built program, every
// loop of one of its kernels checked by a function that names the loop's faults, and loops
// written out by hand for the cases of those functions.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "disassembly.h"

// objdump's listing of a program, by the objdump of this build or the one in MLP_OBJDUMP.
Listing objdump_listing(const std::string& program);

// mlp-map, whose line reads, mixes and adds are read: this build's or MLP_MAP_PROGRAM.
std::string map_program();

// The listing of a program, made once.
const Listing& listing_of(const std::string& program);

// What is wrong with one loop, one fault a line; empty when nothing is. The flag tells
// whether the function sets a frame pointer, from which addresses are on the stack too.
using LoopFaults =
    std::function<std::string(const InstructionSet&, const std::vector<Instruction>&, bool)>;

// The loops of one kernel in the program that holds them, with the faults that `faults` finds
// in each.
void check_kernel_loops(const std::string& program, const std::string& name,
                        const LoopFaults& faults);

// A loop as objdump lists it, "mnemonic operands" to a line, ending in its backward branch.
std::vector<Instruction> listed(std::initializer_list<const char*> lines);
