# The kernel for 64 chains placed by hand, as references for the compiled one: here every
# instruction, every register and the loop are chosen, not left to the compiler.
#
# void NAME(const unsigned char* buffer, uint32_t mask, uint32_t steps, uint32_t* states)
# System V x86-64: buffer in rdi, mask in esi, steps in edx (at least 1), states in rcx.
# The caller seeds states[0..63]; on return they hold the final states. A step of chain j:
# byte = buffer[state & mask]; state = (state + byte) * 214013 + 2531011.

    .intel_syntax noprefix
    .text

# Chain j kept in states[j]: its state is loaded, masked into an index, its byte read and
# added, and the new state stored, all through the scratch register r<t>.
.macro load_byte j, t
    mov     r\t\()d, dword ptr [rcx + 4*(\j)]
    and     r\t\()d, esi
    movzx   r\t\()d, byte ptr [rdi + r\t]
.endm
.macro update_in_memory j, t
    add     r\t\()d, dword ptr [rcx + 4*(\j)]
    imul    r\t\()d, r\t\()d, 214013
    add     r\t\()d, 2531011
    mov     dword ptr [rcx + 4*(\j)], r\t\()d
.endm
.macro chain_in_memory j, t
    load_byte \j, \t
    update_in_memory \j, \t
.endm

# Chain held in the 32-bit register s for the whole run, read through the scratch r<t>.
.macro chain_in_register s, t
    mov     r\t\()d, \s
    and     r\t\()d, esi
    movzx   r\t\()d, byte ptr [rdi + r\t]
    add     \s, r\t\()d
    imul    \s, \s, 214013
    add     \s, 2531011
.endm

# Every state in memory, one chain after the other.
    .globl  chains64_in_memory_one_by_one
    .type   chains64_in_memory_one_by_one, @function
chains64_in_memory_one_by_one:
1:
.irp group, 0, 8, 16, 24, 32, 40, 48, 56
    chain_in_memory \group + 0, 8
    chain_in_memory \group + 1, 9
    chain_in_memory \group + 2, 10
    chain_in_memory \group + 3, 11
    chain_in_memory \group + 4, 8
    chain_in_memory \group + 5, 9
    chain_in_memory \group + 6, 10
    chain_in_memory \group + 7, 11
.endr
    dec     edx
    jnz     1b
    ret
    .size   chains64_in_memory_one_by_one, . - chains64_in_memory_one_by_one

# Every state in memory; eight reads issued back to back, then their eight updates.
    .globl  chains64_in_memory_eight_reads_first
    .type   chains64_in_memory_eight_reads_first, @function
chains64_in_memory_eight_reads_first:
    push    r12
    push    r13
    push    r14
    push    r15
1:
.irp group, 0, 8, 16, 24, 32, 40, 48, 56
    load_byte \group + 0, 8
    load_byte \group + 1, 9
    load_byte \group + 2, 10
    load_byte \group + 3, 11
    load_byte \group + 4, 12
    load_byte \group + 5, 13
    load_byte \group + 6, 14
    load_byte \group + 7, 15
    update_in_memory \group + 0, 8
    update_in_memory \group + 1, 9
    update_in_memory \group + 2, 10
    update_in_memory \group + 3, 11
    update_in_memory \group + 4, 12
    update_in_memory \group + 5, 13
    update_in_memory \group + 6, 14
    update_in_memory \group + 7, 15
.endr
    dec     edx
    jnz     1b
    pop     r15
    pop     r14
    pop     r13
    pop     r12
    ret
    .size   chains64_in_memory_eight_reads_first, . - chains64_in_memory_eight_reads_first

# Chains 0 to 6 in registers for the whole run, the other 57 in memory: every register
# that the loop does not need for the buffer, mask, counter, states and scratch holds one.
    .globl  chains64_seven_in_registers
    .type   chains64_seven_in_registers, @function
chains64_seven_in_registers:
    push    rbx
    push    rbp
    push    r12
    push    r13
    push    r14
    push    r15
    mov     eax, dword ptr [rcx]
    mov     ebx, dword ptr [rcx + 4]
    mov     ebp, dword ptr [rcx + 8]
    mov     r12d, dword ptr [rcx + 12]
    mov     r13d, dword ptr [rcx + 16]
    mov     r14d, dword ptr [rcx + 20]
    mov     r15d, dword ptr [rcx + 24]
1:
    chain_in_register eax, 8
    chain_in_register ebx, 9
    chain_in_register ebp, 10
    chain_in_register r12d, 11
    chain_in_register r13d, 8
    chain_in_register r14d, 9
    chain_in_register r15d, 10
    chain_in_memory 7, 11
.irp group, 8, 16, 24, 32, 40, 48, 56
.irp lane, 0, 1, 2, 3, 4, 5, 6, 7
    chain_in_memory \group + \lane, 11
.endr
.endr
    dec     edx
    jnz     1b
    mov     dword ptr [rcx], eax
    mov     dword ptr [rcx + 4], ebx
    mov     dword ptr [rcx + 8], ebp
    mov     dword ptr [rcx + 12], r12d
    mov     dword ptr [rcx + 16], r13d
    mov     dword ptr [rcx + 20], r14d
    mov     dword ptr [rcx + 24], r15d
    pop     r15
    pop     r14
    pop     r13
    pop     r12
    pop     rbp
    pop     rbx
    ret
    .size   chains64_seven_in_registers, . - chains64_seven_in_registers

    .section .note.GNU-stack, "", @progbits
