// Placeholder until the resource layer lands; delete with it.
#include "res/res.h"
#include "res/random.h"
// Supplies a working pseudo-random generator beside resource calls that do nothing, so a caller
// finds every resource absent. Both random calls share this state: each draw advances it modulo
// 2^32 and returns bits 16 to 30, giving 0..32767; from state 1 the first draw is 2745024 >> 16 =
// 41.
static uint32_t state = 1;
void random_seed(uint32_t s) { state = s; }
int32_t random_next() { state = state * 214013u + 2531011u; return (state >> 16) & 0x7fff; }
uint32_t random_state() { return state; }
void res_init() {}
bool res_initialised() { return true; }
ResFile* res_open(const char*) { return nullptr; }
int res_close(ResFile*) { return 0; }
int32_t res_read(void*, uint32_t, int32_t, ResFile*) { return 0; }
int res_seek(ResFile*, int32_t, int) { return -1; }
int res_getc(ResFile*) { return -1; }
int res_eof(ResFile*) { return -1; }
int32_t res_tell(const ResFile*) { return 0; }
int32_t res_size(const ResFile*) { return 0; }
bool res_exists(const char*) { return false; }
void res_allow_host_paths(bool) {}
int archive_mount(const char*) { return -2; }
void archive_unmount(int) {}
void archive_scramble(void*, int32_t, int32_t) {}
const ArchiveSlot* archive_slot(int) { return nullptr; }
