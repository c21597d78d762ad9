// Entry from a Multiboot (version 1) loader: 32-bit protected mode, flat
// segments, interrupts off, EAX the loader's magic, EBX its information.
// Also the interrupt entry stubs: each pushes its vector number and joins
// one common path into metal_interrupt(vector, frame).
    .set MB_MAGIC, 0x1BADB002
    .set MB_FLAGS, 0x00000003          // modules page-aligned, memory map
    .section .multiboot, "a"
    .align 4
    .long MB_MAGIC
    .long MB_FLAGS
    .long -(MB_MAGIC + MB_FLAGS)

    .section .bss
    .align 16
stack_bottom:
    .skip 65536
stack_top:

    .section .text
    .global _start
_start:
    cli
    mov $stack_top, %esp
    cld
    push %ebx
    push %eax
    call metal_start
1:  cli
    hlt
    jmp 1b

// Vectors 0-31 (CPU exceptions) and 32-47 (the two 8259s, remapped).
    .macro stub n
    .global metal_stub_\n
metal_stub_\n:
    .if (\n == 8) || (\n >= 10 && \n <= 14) || (\n == 17)
    .else
    push $0                            // no error code from the CPU
    .endif
    push $\n
    jmp common
    .endm

    .altmacro
    .set i, 0
    .rept 48
    stub %i
    .set i, i + 1
    .endr

common:
    pusha
    push %ds
    push %es
    mov $0x10, %ax
    mov %ax, %ds
    mov %ax, %es
    cld
    push %esp                          // the saved frame
    call metal_interrupt
    add $4, %esp
    pop %es
    pop %ds
    popa
    add $8, %esp                       // vector and error code
    iret

    .macro stubref n
    .long metal_stub_\n
    .endm

    .section .rodata
    .align 4
    .global metal_stubs
metal_stubs:
    .set i, 0
    .rept 48
    stubref %i
    .set i, i + 1
    .endr

    .section .note.GNU-stack, "", @progbits
