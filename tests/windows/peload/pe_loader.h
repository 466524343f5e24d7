/* pe_loader.h - a minimal loader for Windows DLLs that import nothing and have no entry point (PE/COFF),
 * for running talvern.dll inside a Linux test program: i386 DLLs in an i386 program (natively or under
 * qemu-i386), x86-64 DLLs in an x86-64 program, ARM64 DLLs in an aarch64 program (under qemu-aarch64 on
 * other hosts). The image is mapped away from its preferred base, so every load also proves its base
 * relocations.
 *
 * What it refuses: another machine than the program's own, a file that is no DLL, an entry point,
 * imports (a non-empty import, delay-import or bound-import list), TLS, a .NET header, relocations
 * other than HIGHLOW (PE32) and DIR64 (PE32+), and anything that points outside the file or the image. */
#ifndef PE_LOADER_H
#define PE_LOADER_H

#include <stddef.h>
#include <stdint.h>

#define PE_MAX_SECTIONS 32

/* Section characteristics (PE/COFF). */
#define PE_SCN_MEM_EXECUTE 0x20000000u
#define PE_SCN_MEM_READ 0x40000000u
#define PE_SCN_MEM_WRITE 0x80000000u

typedef struct pe_section {
    char name[9];
    uint32_t rva, size; /* size: the virtual size rounded up to the section alignment */
    uint32_t characteristics;
} pe_section;

typedef struct pe_image {
    unsigned char* base;     /* where the image is mapped; never preferred_base */
    size_t mapped_size;      /* SizeOfImage rounded up to whole pages */
    uint64_t preferred_base; /* ImageBase of the optional header */
    uint16_t machine;
    unsigned relocations; /* HIGHLOW / DIR64 fix-ups applied */
    unsigned nsections;
    pe_section sections[PE_MAX_SECTIONS];
    uint32_t export_rva, export_size; /* the export directory (0, 0: none) */
    char error[256];                  /* why pe_load or a look-up failed */
} pe_image;

/* Loads the DLL file at path: checks the headers, maps the sections, relocates, protects each section as
 * its characteristics say. Returns 0, or -1 with img->error set (nothing stays mapped). */
int pe_load_file(pe_image* img, const char* path);
/* The same from a file already in memory. */
int pe_load(pe_image* img, const unsigned char* file, size_t file_size);
/* The whole file at path in memory to free(), or NULL. */
unsigned char* pe_read_file(const char* path, size_t* size);
void pe_unload(pe_image* img);

/* The export table: ordinal base, number of address slots, number of names. Returns -1 with no table. */
int pe_export_counts(const pe_image* img, uint32_t* ordinal_base, uint32_t* nfunctions, uint32_t* nnames);
/* Name number i (0 <= i < nnames) and its ordinal (base + index into the address table); NULL if the
 * entry points outside the image. */
const char* pe_export_name(const pe_image* img, uint32_t i, uint32_t* ordinal);
/* The address an export resolves to, or NULL: no such name or ordinal, an empty slot, a forwarder (an
 * address inside the export directory) or an address outside the image. */
void* pe_export_by_name(const pe_image* img, const char* name);
void* pe_export_by_ordinal(const pe_image* img, uint32_t ordinal);
/* The section holding address p of the image, or NULL. */
const pe_section* pe_section_at(const pe_image* img, const void* p);

#endif /* PE_LOADER_H */
