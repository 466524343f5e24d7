/* The trace check on small operations of known verdict (x86-64): a library exporting the ten names,
 * each a few instructions. Seven compute an address from the first byte of their secret (key or block)
 * in a way only a model of implicit operands, vector registers or control flow sees, and the check must
 * find their traces differ; three use the secret as data only (a conditional move, mulx's implicit
 * rdx, cmpxchg's implicit rax, at fixed addresses) and must give one trace for every secret. */

__asm__(
    "    .text\n"
    "    .p2align 4\n"

    /* xlat: the table's byte at rbx + al, al the secret. */
    "    .globl desinit\n    .type desinit, @function\ndesinit:\n"
    "    push %rbx\n"
    "    movzbl (%rdi), %eax\n"
    "    lea fixture_table(%rip), %rbx\n"
    "    xlatb\n"
    "    pop %rbx\n"
    "    ret\n"
    "    .size desinit, .-desinit\n"

    /* x87: fild from the table at 4 x the secret. */
    "    .globl ecbencode\n    .type ecbencode, @function\necbencode:\n"
    "    movzbl (%rsi), %eax\n"
    "    lea fixture_table(%rip), %rcx\n"
    "    fildl (%rcx,%rax,4)\n"
    "    fstp %st(0)\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "    .size ecbencode, .-ecbencode\n"

    /* stosb: the implicit destination rdi moved by the secret. */
    "    .globl cbcencode\n    .type cbcencode, @function\ncbcencode:\n"
    "    movzbl (%rdx), %eax\n"
    "    lea fixture_buffer(%rip), %rdi\n"
    "    add %rax, %rdi\n"
    "    stosb\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "    .size cbcencode, .-cbcencode\n"

    /* An AVX2 gather whose index lane is the secret. */
    "    .globl ecbdecode\n    .type ecbdecode, @function\necbdecode:\n"
    "    movzbl (%rsi), %eax\n"
    "    vmovd %eax, %xmm1\n"
    "    vpcmpeqd %xmm2, %xmm2, %xmm2\n"
    "    lea fixture_table(%rip), %rcx\n"
    "    vpgatherdd %xmm2, (%rcx,%xmm1,4), %xmm0\n"
    "    vzeroupper\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "    .size ecbdecode, .-ecbdecode\n"

    /* push and pop at a stack pointer lowered by the secret. */
    "    .globl cbcdecode\n    .type cbcdecode, @function\ncbcdecode:\n"
    "    movzbl (%rdx), %eax\n"
    "    and $0xf0, %eax\n"
    "    sub %rax, %rsp\n"
    "    push %rax\n"
    "    pop %rcx\n"
    "    add %rax, %rsp\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "    .size cbcdecode, .-cbcdecode\n"

    /* A branch on a secret bit, the same result either way. */
    "    .globl ecb3encode\n    .type ecb3encode, @function\necb3encode:\n"
    "    testb $1, (%rsi)\n"
    "    jz 1f\n"
    "    nop\n"
    "1:  xor %eax, %eax\n"
    "    ret\n"
    "    .size ecb3encode, .-ecb3encode\n"

    /* vpmaskmovd: the dwords stored chosen by a mask made from the secret. */
    "    .globl cbc3encode\n    .type cbc3encode, @function\ncbc3encode:\n"
    "    movzbl (%rdx), %eax\n"
    "    shl $31, %eax\n"
    "    vmovd %eax, %xmm1\n"
    "    lea fixture_buffer(%rip), %rcx\n"
    "    vpmaskmovd %xmm0, %xmm1, (%rcx)\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "    .size cbc3encode, .-cbc3encode\n"

    /* Clean: a conditional move on the secret between two constants. */
    "    .globl des3init\n    .type des3init, @function\ndes3init:\n"
    "    movzbl (%rdi), %ecx\n"
    "    xor %eax, %eax\n"
    "    mov $1, %edx\n"
    "    test $1, %cl\n"
    "    cmovnz %edx, %eax\n"
    "    ret\n"
    "    .size des3init, .-des3init\n"

    /* Clean: mulx (implicit rdx) on the secret, the product stored at a fixed address. */
    "    .globl ecb3decode\n    .type ecb3decode, @function\necb3decode:\n"
    "    mov (%rsi), %rdx\n"
    "    mulx %rdx, %rax, %rcx\n"
    "    mov %rax, fixture_buffer(%rip)\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "    .size ecb3decode, .-ecb3decode\n"

    /* Clean: cmpxchg (implicit rax) with the secret, at a fixed address. */
    "    .globl cbc3decode\n    .type cbc3decode, @function\ncbc3decode:\n"
    "    mov (%rdx), %rax\n"
    "    lea fixture_buffer(%rip), %rcx\n"
    "    cmpxchg %rax, (%rcx)\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "    .size cbc3decode, .-cbc3decode\n"

    "    .section .rodata\n"
    "    .p2align 6\n"
    "fixture_table: .fill 1024, 1, 0\n"
    "    .bss\n"
    "    .p2align 6\n"
    "fixture_buffer: .zero 512\n"
    "    .text\n");
