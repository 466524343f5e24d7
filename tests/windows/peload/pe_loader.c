/* pe_loader.c - see pe_loader.h. Offsets and constants are those of the PE/COFF format. */
#define _DEFAULT_SOURCE
#include "pe_loader.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__i386__)
#define PE_HOST_MACHINE 0x014c /* IMAGE_FILE_MACHINE_I386 */
#define PE_HOST_MAGIC 0x010b   /* PE32 */
#elif defined(__x86_64__)
#define PE_HOST_MACHINE 0x8664 /* IMAGE_FILE_MACHINE_AMD64 */
#define PE_HOST_MAGIC 0x020b   /* PE32+ */
#elif defined(__aarch64__)
#define PE_HOST_MACHINE 0xaa64 /* IMAGE_FILE_MACHINE_ARM64 */
#define PE_HOST_MAGIC 0x020b   /* PE32+ */
#else
#error "the PE loader runs a DLL in a program of its own machine: build it for i386, x86-64 or aarch64"
#endif

#define FILE_EXECUTABLE_IMAGE 0x0002
#define FILE_RELOCS_STRIPPED 0x0001
#define FILE_DLL 0x2000

/* Data directory indices. */
enum { DIR_EXPORT = 0, DIR_IMPORT = 1, DIR_BASERELOC = 5, DIR_TLS = 9, DIR_BOUND_IMPORT = 11,
       DIR_DELAY_IMPORT = 13, DIR_CLR = 14 };

/* Base relocation types. ARM64 images use DIR64 alone: their code reaches data PC-relative (adrp/add),
 * so only pointers stored as data need a fix-up; the ARM MOV32 types are for 32-bit ARM's Thumb code. */
enum { REL_ABSOLUTE = 0, REL_HIGHLOW = 3, REL_DIR64 = 10 };

/* Returns -1 so that a caller can refuse a file and leave in one statement, return fail(...). A
   message longer than img->error is cut, still with its terminating zero. */
static int fail(pe_image* img, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(img->error, sizeof img->error, format, args);
    va_end(args);
    return -1;
}

/* The readers build values byte by byte, low byte first, so p needs no alignment: the bytes 4d 5a
   give 0x5a4d. */
static uint16_t u16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t u32(const unsigned char* p) { return (uint32_t)u16(p) | (uint32_t)u16(p + 2) << 16; }
static uint64_t u64(const unsigned char* p) { return (uint64_t)u32(p) | (uint64_t)u32(p + 4) << 32; }

/* len bytes of the mapped image at rva, or NULL if they are not all inside it. */
static unsigned char* at(const pe_image* img, uint32_t rva, uint32_t len) {
    /* The sum is taken in 64 bits. In 32 bits, rva 0xfffffff0 with len 0x20 would wrap to 0x10 and
       pass. */
    if ((uint64_t)rva + len > img->mapped_size) return NULL;
    return img->base + rva;
}

/* A directory listing nothing: absent, or a list whose first entry (entry_size bytes) is all zero. */
static int empty_list(const pe_image* img, uint32_t rva, uint32_t size, uint32_t entry_size) {
    if (rva == 0 && size == 0) return 1;
    const unsigned char* p = at(img, rva, entry_size);
    /* An entry outside the image counts as not empty, so load refuses the DLL instead of taking an
       unreadable list for an absent one. */
    if (!p) return 0;
    for (uint32_t i = 0; i < entry_size; ++i)
        if (p[i]) return 0;
    return 1;
}

/* Walks the chain of relocation blocks, each an 8-byte header (page RVA, block size) followed by
   16-bit entries, and adds the load displacement to the pointers they name. It writes into the
   image, so load calls it after the sections are copied and before mprotect takes write access
   away. */
static int relocate(pe_image* img, uint32_t rva, uint32_t size, int pe32plus) {
    /* Unsigned arithmetic lets the difference wrap when the image lies below its preferred base;
       adding it still gives the right address. With preferred base 0x10000000 and the image at
       0xf7c00000, delta ends in 0xe7c00000, and a stored 0x10003010 becomes 0xf7c03010. */
    const uint64_t delta = (uint64_t)(uintptr_t)img->base - img->preferred_base;
    uint32_t done = 0;
    while (done + 8 <= size) {
        const unsigned char* block = at(img, rva + done, 8);
        if (!block) return fail(img, "base relocation block at RVA 0x%x is outside the image", rva + done);
        const uint32_t page = u32(block), block_size = u32(block + 4);
        /* The minimum of 8 makes each pass move forward and keeps block_size - 8 from wrapping.
           The loop condition has already shown that done does not exceed size, so size - done
           cannot wrap either. */
        if (block_size < 8 || block_size % 2 || block_size > size - done)
            return fail(img, "base relocation block at RVA 0x%x has size %u", rva + done, block_size);
        if (page >= img->mapped_size) return fail(img, "base relocation page RVA 0x%x beyond the image", page);
        const unsigned char* entries = at(img, rva + done + 8, block_size - 8);
        if (!entries) return fail(img, "base relocation block at RVA 0x%x is outside the image", rva + done);
        for (uint32_t i = 0; i < (block_size - 8) / 2; ++i) {
            const uint16_t entry = u16(entries + 2 * i);
            /* The top four bits are the type, the low twelve the offset in the page: entry 0xa010
               with page 0x3000 is a DIR64 fix-up at RVA 0x3010. */
            const unsigned type = entry >> 12;
            const uint32_t target = page + (entry & 0xfffu);
            if (type == REL_ABSOLUTE) continue; /* padding */
            if (type == REL_HIGHLOW && !pe32plus) {
                unsigned char* p = at(img, target, 4);
                if (!p) return fail(img, "HIGHLOW relocation at RVA 0x%x is outside the image", target);
                uint32_t v;
                /* memcpy because a fix-up target need not be aligned for its type. */
                memcpy(&v, p, 4);
                v += (uint32_t)delta;
                memcpy(p, &v, 4);
            } else if (type == REL_DIR64 && pe32plus) {
                unsigned char* p = at(img, target, 8);
                if (!p) return fail(img, "DIR64 relocation at RVA 0x%x is outside the image", target);
                uint64_t v;
                memcpy(&v, p, 8);
                v += delta;
                memcpy(p, &v, 8);
            } else {
                return fail(img, "relocation type %u at RVA 0x%x is not supported in a %s image", type, target,
                            pe32plus ? "PE32+" : "PE32");
            }
            ++img->relocations;
        }
        done += block_size;
    }
    /* The loop stops when fewer than 8 bytes are left, too few for a block header, so a remainder
       of 1 to 7 bytes is reported here. */
    if (done != size) return fail(img, "base relocation directory: %u stray bytes at its end", size - done);
    return 0;
}

static int protection(uint32_t characteristics) {
    return (characteristics & PE_SCN_MEM_READ ? PROT_READ : 0) |
           (characteristics & PE_SCN_MEM_WRITE ? PROT_WRITE : 0) |
           (characteristics & PE_SCN_MEM_EXECUTE ? PROT_EXEC : 0);
}

/* Checks the headers, maps and fills the image, relocates it and then sets the page protections,
   in that order. It expects img zeroed and may return -1 with img->base still mapped; pe_load
   takes care of both. */
static int load(pe_image* img, const unsigned char* file, size_t file_size) {
    /* DOS header, PE signature, COFF file header. */
    if (file_size < 0x40 || file[0] != 'M' || file[1] != 'Z') return fail(img, "no MZ header");
    const uint32_t pe = u32(file + 0x3c);
    /* 24 bytes are the 4 of the signature and the 20 of the COFF header, so the fields read from
       coff below lie inside the file. */
    if ((uint64_t)pe + 24 > file_size || memcmp(file + pe, "PE\0\0", 4) != 0) return fail(img, "no PE signature");
    const unsigned char* coff = file + pe + 4;
    img->machine = u16(coff);
    const unsigned nsections = u16(coff + 2);
    const uint16_t optional_size = u16(coff + 16), characteristics = u16(coff + 18);
    if (img->machine != PE_HOST_MACHINE)
        return fail(img, "machine 0x%04x, this loader runs 0x%04x", img->machine, PE_HOST_MACHINE);
    if (!(characteristics & FILE_DLL) || !(characteristics & FILE_EXECUTABLE_IMAGE))
        return fail(img, "characteristics 0x%04x: not an executable DLL image", characteristics);
    if (characteristics & FILE_RELOCS_STRIPPED)
        return fail(img, "relocations stripped: the image can only be loaded at its preferred base");

    /* Optional header. */
    const unsigned char* opt = coff + 20;
    if ((uint64_t)(opt - file) + optional_size > file_size) return fail(img, "optional header beyond the file");
    const int pe32plus = optional_size >= 2 && u16(opt) == 0x020b;
    /* The size is tested first, so the magic is read only from a header long enough to hold it. 96
       and 112 are the offsets at which the data directories start in PE32 and PE32+. */
    if (optional_size < (pe32plus ? 112u : 96u) || u16(opt) != PE_HOST_MAGIC)
        return fail(img, "optional header: magic 0x%04x, size %u", optional_size >= 2 ? u16(opt) : 0, optional_size);
    const uint32_t entry = u32(opt + 16);
    if (entry != 0) return fail(img, "entry point at RVA 0x%x: this loader runs no code on load", entry);
    /* PE32+ has an 8-byte ImageBase at offset 24, PE32 a 4-byte one at offset 28. */
    img->preferred_base = pe32plus ? u64(opt + 24) : u32(opt + 28);
    const uint32_t section_alignment = u32(opt + 32), image_size = u32(opt + 56), headers_size = u32(opt + 60);
    const uint32_t ndirs = u32(opt + (pe32plus ? 108 : 92));
    const unsigned char* dirs = opt + (pe32plus ? 112 : 96);
    /* The limit of 16 also keeps the loop below inside dir_rva and dir_size. A full PE32+ table
       needs 112 + 16 * 8 = 240 bytes of optional header. */
    if (ndirs > 16 || (uint64_t)(dirs - opt) + 8u * ndirs > optional_size)
        return fail(img, "%u data directories do not fit the optional header", ndirs);
    /* Directories beyond ndirs stay 0, 0, which the checks below read as absent. */
    uint32_t dir_rva[16] = {0}, dir_size[16] = {0};
    for (uint32_t i = 0; i < ndirs; ++i) {
        dir_rva[i] = u32(dirs + 8 * i);
        dir_size[i] = u32(dirs + 8 * i + 4);
    }
    const long page = sysconf(_SC_PAGESIZE);
    /* mprotect works on whole pages, so sections with different rights must not share one. An
       alignment of 0x1000 passes with 4 KiB pages and is refused with 64 KiB pages. */
    if (section_alignment == 0 || section_alignment % (uint32_t)page)
        return fail(img, "section alignment 0x%x is no multiple of the page size 0x%lx", section_alignment, page);
    /* The headers are copied whole further down: they must fit the file they are read from and the
       image they are written to. */
    if (image_size == 0 || headers_size == 0 || headers_size > file_size || headers_size > image_size)
        return fail(img, "SizeOfImage 0x%x, SizeOfHeaders 0x%x", image_size, headers_size);
    if (dir_size[DIR_TLS] || dir_rva[DIR_TLS]) return fail(img, "the image has TLS: its callbacks would have to run");
    if (dir_size[DIR_CLR] || dir_rva[DIR_CLR]) return fail(img, "the image has a .NET header");

    /* Section table. */
    const unsigned char* table = opt + optional_size;
    if (nsections == 0 || nsections > PE_MAX_SECTIONS) return fail(img, "%u sections", nsections);
    /* headers_size is at most file_size, so this also keeps every section header read below inside
       the file. */
    if ((uint64_t)(table - file) + 40u * nsections > headers_size) return fail(img, "section table beyond the headers");

    /* One mapping for the whole image, read-write while it is filled in, never at the preferred base. */
    img->mapped_size = ((size_t)image_size + (size_t)page - 1) & ~((size_t)page - 1);
    /* Anonymous memory starts out zero, which gives section bytes without raw data in the file the
       zero value they must have. */
    void* map = mmap(NULL, img->mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return fail(img, "mmap of 0x%zx bytes failed", img->mapped_size);
    if ((uint64_t)(uintptr_t)map == img->preferred_base) {
        /* The second mapping is made while the first is still held, so it cannot get the same
           address. Unmapping first could hand the preferred base out again. */
        void* other = mmap(NULL, img->mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(map, img->mapped_size);
        if (other == MAP_FAILED) return fail(img, "mmap of 0x%zx bytes failed", img->mapped_size);
        map = other;
    }
    /* From here on a failure leaves the mapping to pe_load, which unmaps whatever img->base holds.
       The returns above leave it NULL. */
    img->base = map;
    memcpy(img->base, file, headers_size);

    uint32_t first_section = image_size;
    for (unsigned i = 0; i < nsections; ++i) {
        const unsigned char* s = table + 40 * i;
        pe_section* out = &img->sections[i];
        /* A name of eight characters has no terminator in the file, hence the ninth byte. */
        memcpy(out->name, s, 8);
        out->name[8] = 0;
        const uint32_t virtual_size = u32(s + 8), rva = u32(s + 12), raw_size = u32(s + 16), raw_at = u32(s + 20);
        out->characteristics = u32(s + 36);
        out->rva = rva;
        const uint32_t span = virtual_size ? virtual_size : raw_size;
        /* Rounds up to the alignment, in 64 bits so that the addition cannot wrap: a span of
           0x1234 with alignment 0x1000 gives 0x2000. */
        out->size = (uint32_t)(((uint64_t)span + section_alignment - 1) / section_alignment * section_alignment);
        if (rva % section_alignment || rva < headers_size || (uint64_t)rva + out->size > img->mapped_size)
            return fail(img, "section %s at RVA 0x%x size 0x%x does not fit the image", out->name, rva, out->size);
        /* Comparing with the previous section alone is enough because it also forces ascending
           RVAs: a section placed below its predecessor fails here too. */
        if (i > 0 && rva < img->sections[i - 1].rva + img->sections[i - 1].size)
            return fail(img, "section %s overlaps the one before it", out->name);
        /* Raw data is usually padded to the file alignment, so it can be longer than the section:
           with raw size 0x400 and virtual size 0x310, 0x310 bytes are copied. When it is shorter,
           the rest stays zero. */
        const uint32_t copy = raw_size < span ? raw_size : span;
        if (copy && (uint64_t)raw_at + copy > file_size)
            return fail(img, "section %s: raw data beyond the end of the file", out->name);
        if (copy) memcpy(img->base + rva, file + raw_at, copy);
        if (rva < first_section) first_section = rva;
        /* Counts a section only once its entry is filled in and its data copied. */
        img->nsections = i + 1;
    }

    /* Nothing to import, so nothing to bind: every import list must be empty. */
    if (!empty_list(img, dir_rva[DIR_IMPORT], dir_size[DIR_IMPORT], 20))
        return fail(img, "the image imports (import directory at RVA 0x%x)", dir_rva[DIR_IMPORT]);
    if (!empty_list(img, dir_rva[DIR_DELAY_IMPORT], dir_size[DIR_DELAY_IMPORT], 32))
        return fail(img, "the image has delay-load imports");
    if (!empty_list(img, dir_rva[DIR_BOUND_IMPORT], dir_size[DIR_BOUND_IMPORT], 8))
        return fail(img, "the image has bound imports");

    /* Must run while the mapping is still writable, as fix-ups may lie in sections that end up
       read-only. */
    if (dir_size[DIR_BASERELOC] && relocate(img, dir_rva[DIR_BASERELOC], dir_size[DIR_BASERELOC], pe32plus) != 0)
        return -1;

    img->export_rva = dir_rva[DIR_EXPORT];
    img->export_size = dir_size[DIR_EXPORT];
    if (img->export_size && !at(img, img->export_rva, img->export_size))
        return fail(img, "export directory outside the image");
    /* 40 bytes is the fixed part of the directory, which export_directory hands to the look-ups. */
    if (img->export_size && img->export_size < 40) return fail(img, "export directory of %u bytes", img->export_size);

#if defined(__aarch64__)
    /* ARM64 fetches instructions through its own cache, which the copies above did not update: make the
     * code just written visible to instruction fetch before any of it runs. */
    for (unsigned i = 0; i < img->nsections; ++i) {
        const pe_section* s = &img->sections[i];
        if (s->characteristics & PE_SCN_MEM_EXECUTE)
            __builtin___clear_cache((char*)img->base + s->rva, (char*)img->base + s->rva + s->size);
    }
#endif
    /* Headers read-only, each section as its characteristics say. */
    if (mprotect(img->base, first_section, PROT_READ) != 0) return fail(img, "mprotect of the headers failed");
    for (unsigned i = 0; i < img->nsections; ++i) {
        const pe_section* s = &img->sections[i];
        if (mprotect(img->base + s->rva, s->size, protection(s->characteristics)) != 0)
            return fail(img, "mprotect of section %s failed", s->name);
    }
    return 0;
}

int pe_load(pe_image* img, const unsigned char* file, size_t file_size) {
    /* Overwrites img without looking at it: an image already loaded there must go through
       pe_unload first, or its mapping is lost. The NULL base also tells the failure path below
       whether load got as far as mapping. */
    memset(img, 0, sizeof *img);
    if (load(img, file, file_size) == 0) return 0;
    if (img->base) munmap(img->base, img->mapped_size);
    /* With base NULL the look-ups return nothing and pe_unload does nothing; img->error keeps the
       reason. */
    img->base = NULL;
    return -1;
}

/* Reads until fread returns nothing, so the size need not be known beforehand. An empty file gives
   a buffer with *size 0, not NULL. */
unsigned char* pe_read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    size_t capacity = 1 << 16;
    unsigned char* data = malloc(capacity);
    size_t n;
    *size = 0;
    while (data && (n = fread(data + *size, 1, capacity - *size, f)) > 0) {
        *size += n;
        /* Growing as soon as the buffer is full keeps the count passed to fread above zero; a
           count of zero would return 0 and look like the end of the file. */
        if (*size == capacity) {
            /* When realloc fails the old block is still allocated, so it is freed here; data then
               becomes NULL, which ends the loop and is returned. */
            unsigned char* bigger = realloc(data, capacity *= 2);
            if (!bigger) free(data);
            data = bigger;
        }
    }
    fclose(f);
    return data;
}

int pe_load_file(pe_image* img, const char* path) {
    size_t size;
    unsigned char* data = pe_read_file(path, &size);
    if (!data) {
        /* pe_load has not run on this path, so img is cleared here to give it a NULL base and a
           valid error text. */
        memset(img, 0, sizeof *img);
        return fail(img, "cannot read %s", path);
    }
    const int result = pe_load(img, data, size);
    /* The image holds copies of the headers and sections and no pointer into data, so the file
       buffer can go. */
    free(data);
    return result;
}

/* Addresses and names obtained from the image point into the mapping and must not be used
   afterwards. A second call does nothing. */
void pe_unload(pe_image* img) {
    if (img->base) munmap(img->base, img->mapped_size);
    img->base = NULL;
}

/* The export directory's fields, or NULL. */
static const unsigned char* export_directory(const pe_image* img) {
    return img->base && img->export_size ? at(img, img->export_rva, 40) : NULL;
}

int pe_export_counts(const pe_image* img, uint32_t* ordinal_base, uint32_t* nfunctions, uint32_t* nnames) {
    const unsigned char* d = export_directory(img);
    if (!d) return -1;
    *ordinal_base = u32(d + 16);
    *nfunctions = u32(d + 20);
    *nnames = u32(d + 24);
    return 0;
}

/* The address of slot index of the address table, or NULL (empty, forwarder, outside the image). */
static void* slot(const pe_image* img, const unsigned char* d, uint32_t index) {
    /* Offset 20 holds the number of address slots, offset 28 the RVA of the table of 4-byte
       entries. */
    if (index >= u32(d + 20)) return NULL;
    const unsigned char* entry = at(img, u32(d + 28) + 4 * index, 4);
    if (!entry) return NULL;
    const uint32_t rva = u32(entry);
    if (rva == 0 || !at(img, rva, 1)) return NULL;
    /* An address inside the export directory is no code but the text naming another DLL's export. */
    if (rva >= img->export_rva && rva < img->export_rva + img->export_size) return NULL; /* forwarder */
    return img->base + rva;
}

const char* pe_export_name(const pe_image* img, uint32_t i, uint32_t* ordinal) {
    const unsigned char* d = export_directory(img);
    if (!d || i >= u32(d + 24)) return NULL;
    /* Names and ordinals are parallel tables: entry i of the 4-byte name RVAs belongs to entry i
       of the 2-byte slot indices. */
    const unsigned char* name_rva = at(img, u32(d + 32) + 4 * i, 4);
    const unsigned char* index = at(img, u32(d + 36) + 2 * i, 2);
    if (!name_rva || !index) return NULL;
    const uint32_t rva = u32(name_rva);
    const unsigned char* name = at(img, rva, 1);
    /* The name must end inside the mapping, so that callers can use strcmp or print it. */
    if (!name || !memchr(name, 0, img->mapped_size - rva)) return NULL;
    *ordinal = u32(d + 16) + u16(index);
    return (const char*)name;
}

/* Searches from the first name on and so does not depend on the table being sorted. Names that
   cannot be read are passed over. */
void* pe_export_by_name(const pe_image* img, const char* name) {
    const unsigned char* d = export_directory(img);
    if (!d) return NULL;
    for (uint32_t i = 0; i < u32(d + 24); ++i) {
        uint32_t ordinal;
        const char* candidate = pe_export_name(img, i, &ordinal);
        /* pe_export_name added the ordinal base, slot wants the bare index, so the base is taken
           off again. */
        if (candidate && strcmp(candidate, name) == 0) return slot(img, d, ordinal - u32(d + 16));
    }
    return NULL;
}

void* pe_export_by_ordinal(const pe_image* img, uint32_t ordinal) {
    const unsigned char* d = export_directory(img);
    /* An ordinal below the base would wrap in the subtraction. With base 1, ordinal 3 is slot 2
       and ordinal 0 is refused here. */
    if (!d || ordinal < u32(d + 16)) return NULL;
    return slot(img, d, ordinal - u32(d + 16));
}

const pe_section* pe_section_at(const pe_image* img, const void* p) {
    const unsigned char* q = p;
    if (!img->base || q < img->base || q >= img->base + img->mapped_size) return NULL;
    const uint32_t rva = (uint32_t)(q - img->base);
    for (unsigned i = 0; i < img->nsections; ++i)
        if (rva >= img->sections[i].rva && rva < img->sections[i].rva + img->sections[i].size)
            return &img->sections[i];
    /* Reached for addresses in the headers or in a gap between sections. */
    return NULL;
}
