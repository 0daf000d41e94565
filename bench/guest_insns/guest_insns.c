/* Instruction counts per 4 KiB page of guest code, for
 * tools/guest_instructions.py. Loaded into qemu-system-x86_64 with
 *   -plugin PATH/libguest_insns.so,out=FILE
 * Every executed guest instruction adds 1 to the counter of the page its
 * address lies in (OVMF maps memory 1:1, so the address is the physical
 * one). The counters are written to FILE, one "page count" line each in
 * hexadecimal page number and decimal count, when the guest first executes
 * the end-of-window marker (nopl 0x4b52414d(%rax), the bytes
 * 0f 1f 80 4d 41 52 4b; platform/qemu/imagemap) with a first line
 * "window marker", or at exit with "window exit" when no marker ran.
 * One vCPU is assumed: the inline adds are not atomic. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QemuPluginApi.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;

struct page_counter {
  uint64_t page;
  uint64_t count;
  struct page_counter *next;
};

enum { kBuckets = 1 << 16 };
static struct page_counter *buckets[kBuckets];
static char out_path[4096];
static int written;

static const unsigned char kMarker[] = {0x0f, 0x1f, 0x80, 0x4d, 0x41, 0x52, 0x4b};

/* Counters are allocated at translation and never freed, so the inline adds
 * may keep their addresses for the life of the process. */
static uint64_t *counter_for(uint64_t page) {
  struct page_counter **head = &buckets[(page ^ (page >> 16)) & (kBuckets - 1)];
  for (struct page_counter *entry = *head; entry != NULL; entry = entry->next)
    if (entry->page == page) return &entry->count;
  struct page_counter *entry = calloc(1, sizeof(*entry));
  if (entry == NULL) abort();
  entry->page = page;
  entry->next = *head;
  *head = entry;
  return &entry->count;
}

static void write_counts(const char *why) {
  if (written) return;
  written = 1;
  FILE *out = fopen(out_path, "w");
  if (out == NULL) {
    qemu_plugin_outs("guest_insns: cannot write the counts file\n");
    return;
  }
  fprintf(out, "window %s\n", why);
  for (int index = 0; index < kBuckets; ++index)
    for (struct page_counter *entry = buckets[index]; entry != NULL; entry = entry->next)
      if (entry->count != 0) fprintf(out, "%llx %llu\n", (unsigned long long)entry->page, (unsigned long long)entry->count);
  fclose(out);
}

static void on_marker(unsigned int vcpu_index, void *userdata) {
  (void)vcpu_index;
  (void)userdata;
  write_counts("marker");
}

static void on_plugin_exit(qemu_plugin_id_t id, void *userdata) {
  (void)id;
  (void)userdata;
  write_counts("exit");
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  size_t count = qemu_plugin_tb_n_insns(tb);
  for (size_t index = 0; index < count; ++index) {
    struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, index);
    uint64_t *counter = counter_for(qemu_plugin_insn_vaddr(insn) >> 12);
    qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, counter, 1);
    if (qemu_plugin_insn_size(insn) == sizeof(kMarker) &&
        memcmp(qemu_plugin_insn_data(insn), kMarker, sizeof(kMarker)) == 0)
      qemu_plugin_register_vcpu_insn_exec_cb(insn, on_marker, QEMU_PLUGIN_CB_NO_REGS, NULL);
  }
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv) {
  (void)info;
  for (int index = 0; index < argc; ++index) {
    if (strncmp(argv[index], "out=", 4) == 0 && strlen(argv[index] + 4) < sizeof(out_path)) {
      strcpy(out_path, argv[index] + 4);
    } else {
      qemu_plugin_outs("guest_insns: the one argument is out=FILE\n");
      return -1;
    }
  }
  if (out_path[0] == 0) {
    qemu_plugin_outs("guest_insns: out=FILE is required\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_atexit_cb(id, on_plugin_exit, NULL);
  return 0;
}
