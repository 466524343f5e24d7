/* Small functions, written in assembly so that no compiler changes them, that check_secret_addresses.py
 * must judge right: the leak_ ones compute a memory address from a secret, or branch on one, by a way the
 * library's code could (a spilled and reloaded register, a vector moved to a general register, the key
 * state in writable data, a called function, one side of a branch; a branch choosing one of two constant
 * offsets; a secret stored at a stack index the check cannot place and reloaded from a fixed slot; and
 * a loop count and an indirect jump target from a secret; a division by a secret, whose time
 * depends on it; through the implicit operands of xlat, x87 fild/fistp, mulx and cmpxchg, and the upper half of a ymm
 * register that a legacy SSE write to its xmm half keeps); unmodelled_ uses an instruction with implicit
 * operands the check does not model (pcmpistri writes %ecx), which it must refuse; the clean_ ones do what
 * the library does and must pass (pointers spilled and reloaded, secrets overwritten by constants,
 * constant addresses, table addresses computed from the instruction pointer, a loop on a public count
 * beside secret arithmetic, a VEX write that clears a secret upper half). Each takes (out, in) like
 * ecbencode. Never run: built as a shared object for the check to read. */
#if defined(__x86_64__)
__asm__(".pushsection .rodata\n"
        ".p2align 6\n"
        "fixture_table:\n  .fill 1024, 1, 7\n"
        ".popsection\n"
        ".pushsection .data\n"
        "fixture_state:\n  .long 0, 0, 0, 0\n"
        ".popsection\n"
        ".pushsection .text\n"
#define FUNCTION(name) ".globl " #name "\n.type " #name ", @function\n" #name ":\n"
        FUNCTION(leak_spill)
        "  movl (%rsi), %eax\n  movq %rax, -8(%rsp)\n  xorl %eax, %eax\n  movq -8(%rsp), %rcx\n"
        "  andl $0xff, %ecx\n  leaq fixture_table(%rip), %rdx\n  movzbl (%rdx,%rcx), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_vector)
        "  movd (%rsi), %xmm0\n  paddd %xmm0, %xmm0\n  movd %xmm0, %ecx\n  andl $0xff, %ecx\n"
        "  leaq fixture_table(%rip), %rdx\n  movl (%rdx,%rcx,4), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_key_state)
        "  movl fixture_state(%rip), %ecx\n  andl $0xff, %ecx\n  leaq fixture_table(%rip), %rdx\n"
        "  movl (%rdx,%rcx,4), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_callee)
        "  movl (%rsi), %edi\n  andl $0xff, %edi\n  call fixture_lookup\n  ret\n"
        ".type fixture_lookup, @function\n"
        "fixture_lookup:\n  leaq fixture_table(%rip), %rdx\n  movl (%rdx,%rdi,4), %eax\n  ret\n"
        FUNCTION(leak_one_branch)
        "  movl (%rsi), %ecx\n  andl $0xff, %ecx\n  testl %edi, %edi\n  je 1f\n  xorl %ecx, %ecx\n"
        "1:\n  leaq fixture_table(%rip), %rdx\n  movl (%rdx,%rcx,4), %eax\n  ret\n"
        FUNCTION(clean_spilled_pointer)
        "  subq $24, %rsp\n  movq %rdi, 8(%rsp)\n  movl (%rsi), %eax\n  xorl %edi, %edi\n  imull %eax, %eax\n"
        "  movq 8(%rsp), %rdi\n  movl %eax, (%rdi)\n  addq $24, %rsp\n  ret\n"
        FUNCTION(clean_overwritten)
        "  movl (%rsi), %ecx\n  movl $3, %ecx\n  leaq fixture_table(%rip), %rdx\n  movl (%rdx,%rcx,4), %eax\n"
        "  movl (%rsi), %ecx\n  xorl %ecx, %ecx\n  addl 16(%rdx,%rcx,4), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(clean_aligned_frame)
        "  pushq %rbp\n  movq %rsp, %rbp\n  andq $-64, %rsp\n  subq $128, %rsp\n  movq %rdi, 64(%rsp)\n"
        "  vmovdqu (%rsi), %xmm0\n  vmovdqa %xmm0, (%rsp)\n  movq 64(%rsp), %rdi\n  vmovdqa (%rsp), %xmm1\n"
        "  vmovq %xmm1, (%rdi)\n  leave\n  ret\n"
        FUNCTION(leak_branch_offset)
        "  movl (%rsi), %eax\n  testl $1, %eax\n  je 1f\n  movl $0, %ecx\n  jmp 2f\n1:\n  movl $64, %ecx\n"
        "2:\n  leaq fixture_table(%rip), %rdx\n  movl (%rdx,%rcx), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_stack_index)
        "  movl $0, -32(%rsp)\n  movl (%rsi), %eax\n  movq %rdi, %rcx\n  andl $3, %ecx\n"
        "  movl %eax, -32(%rsp,%rcx,4)\n  movl -32(%rsp), %ecx\n  andl $0xff, %ecx\n"
        "  leaq fixture_table(%rip), %rdx\n  movzbl (%rdx,%rcx), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_xlat)
        "  pushq %rbx\n  movzbl (%rsi), %eax\n  leaq fixture_table(%rip), %rbx\n  xlat\n  movb %al, (%rdi)\n"
        "  popq %rbx\n  ret\n"
        FUNCTION(leak_x87)
        "  movl (%rsi), %eax\n  movl %eax, -8(%rsp)\n  fildl -8(%rsp)\n  movl $0, -16(%rsp)\n  fistpl -16(%rsp)\n"
        "  movl -16(%rsp), %ecx\n  andl $0xff, %ecx\n  leaq fixture_table(%rip), %rdx\n  movzbl (%rdx,%rcx), %eax\n"
        "  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_div)
        "  movl (%rsi), %ecx\n  orl $1, %ecx\n  movl $1000, %eax\n  xorl %edx, %edx\n  divl %ecx\n"
        "  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_mulx)
        "  movl (%rsi), %edx\n  movl $3, %eax\n  mulx %rax, %rcx, %r8\n  andl $0xff, %ecx\n"
        "  leaq fixture_table(%rip), %r9\n  movzbl (%r9,%rcx), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(leak_cmpxchg)
        "  movl (%rsi), %eax\n  movl $0, -8(%rsp)\n  movl $64, %ecx\n  cmpxchgl %ecx, -8(%rsp)\n"
        "  movl -8(%rsp), %ecx\n  leaq fixture_table(%rip), %rdx\n  movzbl (%rdx,%rcx), %eax\n  movl %eax, (%rdi)\n"
        "  ret\n"
        FUNCTION(leak_upper_ymm)
        "  vpbroadcastq (%rsi), %ymm0\n  movl $3, %eax\n  movd %eax, %xmm0\n  vextracti128 $1, %ymm0, %xmm1\n"
        "  vmovd %xmm1, %ecx\n  andl $0xff, %ecx\n  leaq fixture_table(%rip), %rdx\n  movzbl (%rdx,%rcx), %eax\n"
        "  movl %eax, (%rdi)\n  vzeroupper\n  ret\n"
        FUNCTION(leak_loop_count)
        "  movl (%rsi), %ecx\n1:\n  loop 1b\n  ret\n"
        FUNCTION(leak_indirect_jump)
        "  movl (%rsi), %eax\n  andl $0x40, %eax\n  leaq fixture_table(%rip), %rdx\n  addq %rdx, %rax\n  jmp *%rax\n"
        FUNCTION(unmodelled_pcmpistri)
        "  movdqu (%rsi), %xmm0\n  pcmpistri $0, fixture_table(%rip), %xmm0\n  leaq fixture_table(%rip), %rdx\n"
        "  movzbl (%rdx,%rcx), %eax\n  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(clean_public_loop)
        "  movl (%rsi), %eax\n  movl $8, %ecx\n1:\n  addl %eax, %eax\n  roll $3, %eax\n  decl %ecx\n  jne 1b\n"
        "  movl %eax, (%rdi)\n  ret\n"
        FUNCTION(clean_vex_upper)
        "  vpbroadcastq (%rsi), %ymm0\n  movl $3, %eax\n  vmovd %eax, %xmm0\n  vextracti128 $1, %ymm0, %xmm1\n"
        "  vmovd %xmm1, %ecx\n  leaq fixture_table(%rip), %rdx\n  movzbl (%rdx,%rcx), %eax\n  movl %eax, (%rdi)\n"
        "  vzeroupper\n  ret\n"
        ".popsection\n");
#elif defined(__i386__)
/* Position-independent, as the library: the table and the state through the GOT pointer. */
__asm__(".pushsection .rodata\n"
        ".p2align 6\n"
        "fixture_table:\n  .fill 1024, 1, 7\n"
        ".popsection\n"
        ".pushsection .data\n"
        "fixture_state:\n  .long 0, 0, 0, 0\n"
        ".popsection\n"
        ".pushsection .text\n"
#define FUNCTION(name) ".globl " #name "\n.type " #name ", @function\n" #name ":\n"
#define GOT "  call fixture_thunk\n  addl $_GLOBAL_OFFSET_TABLE_, %edx\n"
        ".type fixture_thunk, @function\n"
        "fixture_thunk:\n  movl (%esp), %edx\n  ret\n"
        FUNCTION(leak_spill)
        "  subl $12, %esp\n  movl 20(%esp), %eax\n  movl (%eax), %eax\n  movl %eax, 4(%esp)\n  xorl %eax, %eax\n"
        "  movl 4(%esp), %ecx\n  andl $0xff, %ecx\n" GOT "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n"
        "  addl $12, %esp\n  ret\n"
        FUNCTION(leak_vector)
        "  movl 8(%esp), %eax\n  movd (%eax), %xmm0\n  paddd %xmm0, %xmm0\n  movd %xmm0, %ecx\n  andl $0xff, %ecx\n"
        GOT "  movl fixture_table@GOTOFF(%edx,%ecx,4), %eax\n  ret\n"
        FUNCTION(leak_key_state)
        GOT "  movl fixture_state@GOTOFF(%edx), %ecx\n  andl $0xff, %ecx\n  movl fixture_table@GOTOFF(%edx,%ecx,4), %eax\n"
        "  ret\n"
        FUNCTION(leak_callee)
        "  movl 8(%esp), %eax\n  movl (%eax), %eax\n  andl $0xff, %eax\n  pushl %eax\n  call fixture_lookup\n"
        "  addl $4, %esp\n  ret\n"
        ".type fixture_lookup, @function\n"
        "fixture_lookup:\n  movl 4(%esp), %ecx\n" GOT "  movl fixture_table@GOTOFF(%edx,%ecx,4), %eax\n  ret\n"
        FUNCTION(leak_one_branch)
        "  movl 8(%esp), %eax\n  movl (%eax), %ecx\n  andl $0xff, %ecx\n  cmpl $0, 4(%esp)\n  je 1f\n"
        "  xorl %ecx, %ecx\n1:\n" GOT "  movl fixture_table@GOTOFF(%edx,%ecx,4), %eax\n  ret\n"
        FUNCTION(clean_spilled_pointer)
        "  pushl %ebx\n  movl 12(%esp), %eax\n  movl (%eax), %ebx\n  imull %ebx, %ebx\n  movl 8(%esp), %eax\n"
        "  movl %ebx, (%eax)\n  popl %ebx\n  ret\n"
        FUNCTION(clean_overwritten)
        "  movl 8(%esp), %eax\n  movl (%eax), %ecx\n  movl $3, %ecx\n" GOT
        "  movl fixture_table@GOTOFF(%edx,%ecx,4), %eax\n  ret\n"
        FUNCTION(clean_aligned_frame)
        "  pushl %ebp\n  movl %esp, %ebp\n  andl $-64, %esp\n  subl $128, %esp\n  movl 8(%ebp), %eax\n"
        "  movl %eax, 64(%esp)\n  movl 12(%ebp), %eax\n  movdqu (%eax), %xmm0\n  movdqa %xmm0, (%esp)\n"
        "  movl 64(%esp), %eax\n  movq (%esp), %xmm1\n  movq %xmm1, (%eax)\n  leave\n  ret\n"
        FUNCTION(leak_branch_offset)
        "  movl 8(%esp), %eax\n  movl (%eax), %eax\n  testl $1, %eax\n  je 1f\n  movl $0, %ecx\n  jmp 2f\n1:\n"
        "  movl $64, %ecx\n2:\n" GOT "  movl fixture_table@GOTOFF(%edx,%ecx), %eax\n  ret\n"
        FUNCTION(leak_stack_index)
        "  subl $44, %esp\n  movl $0, 8(%esp)\n  movl 52(%esp), %eax\n  movl (%eax), %eax\n  movl 48(%esp), %ecx\n"
        "  andl $3, %ecx\n  movl %eax, 8(%esp,%ecx,4)\n  movl 8(%esp), %ecx\n  andl $0xff, %ecx\n" GOT
        "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n  addl $44, %esp\n  ret\n"
        FUNCTION(leak_xlat)
        "  pushl %ebx\n  movl 12(%esp), %eax\n  movzbl (%eax), %eax\n" GOT "  leal fixture_table@GOTOFF(%edx), %ebx\n"
        "  xlat\n  movl 8(%esp), %ecx\n  movb %al, (%ecx)\n  popl %ebx\n  ret\n"
        FUNCTION(leak_x87)
        "  subl $28, %esp\n  movl 36(%esp), %eax\n  movl (%eax), %eax\n  movl %eax, 8(%esp)\n  fildl 8(%esp)\n"
        "  movl $0, 16(%esp)\n  fistpl 16(%esp)\n  movl 16(%esp), %ecx\n  andl $0xff, %ecx\n" GOT
        "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n  addl $28, %esp\n  ret\n"
        FUNCTION(leak_div)
        "  movl 8(%esp), %eax\n  movl (%eax), %ecx\n  orl $1, %ecx\n  movl $1000, %eax\n  xorl %edx, %edx\n"
        "  divl %ecx\n  movl 4(%esp), %ecx\n  movl %eax, (%ecx)\n  ret\n"
        FUNCTION(leak_mulx)
        "  pushl %ebx\n  movl 12(%esp), %eax\n  movl (%eax), %edx\n  movl $3, %eax\n  mulx %eax, %ecx, %ebx\n"
        "  andl $0xff, %ecx\n" GOT "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n  popl %ebx\n  ret\n"
        FUNCTION(leak_cmpxchg)
        "  subl $12, %esp\n  movl 20(%esp), %eax\n  movl (%eax), %eax\n  movl $0, 4(%esp)\n  movl $64, %ecx\n"
        "  cmpxchgl %ecx, 4(%esp)\n  movl 4(%esp), %ecx\n" GOT "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n"
        "  addl $12, %esp\n  ret\n"
        FUNCTION(leak_upper_ymm)
        "  movl 8(%esp), %eax\n  vpbroadcastq (%eax), %ymm0\n  movl $3, %eax\n  movd %eax, %xmm0\n"
        "  vextracti128 $1, %ymm0, %xmm1\n  vmovd %xmm1, %ecx\n  andl $0xff, %ecx\n" GOT
        "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n  vzeroupper\n  ret\n"
        FUNCTION(leak_loop_count)
        "  movl 8(%esp), %eax\n  movl (%eax), %ecx\n1:\n  loop 1b\n  ret\n"
        FUNCTION(leak_indirect_jump)
        "  movl 8(%esp), %eax\n  movl (%eax), %eax\n  andl $0x40, %eax\n" GOT "  addl %edx, %eax\n  call *%eax\n  ret\n"
        FUNCTION(unmodelled_pcmpistri)
        "  movl 8(%esp), %eax\n  movdqu (%eax), %xmm0\n" GOT "  pcmpistri $0, fixture_table@GOTOFF(%edx), %xmm0\n"
        "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n  ret\n"
        FUNCTION(clean_public_loop)
        "  movl 8(%esp), %eax\n  movl (%eax), %eax\n  movl $8, %ecx\n1:\n  addl %eax, %eax\n  roll $3, %eax\n"
        "  decl %ecx\n  jne 1b\n  movl 4(%esp), %ecx\n  movl %eax, (%ecx)\n  ret\n"
        FUNCTION(clean_vex_upper)
        "  movl 8(%esp), %eax\n  vpbroadcastq (%eax), %ymm0\n  movl $3, %eax\n  vmovd %eax, %xmm0\n"
        "  vextracti128 $1, %ymm0, %xmm1\n  vmovd %xmm1, %ecx\n" GOT "  movzbl fixture_table@GOTOFF(%edx,%ecx), %eax\n"
        "  vzeroupper\n  ret\n"
        ".popsection\n");
#endif
