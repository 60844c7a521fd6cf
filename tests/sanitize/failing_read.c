// A disk that fails inside one file: loaded with LD_PRELOAD, it makes every read of the bytes
// of the file whose path ends with $ONDRELLE_FAIL_FILE, from byte $ONDRELLE_FAIL_FROM up to
// $ONDRELLE_FAIL_TO (the end when unset), fail with EIO, as a bad stretch of a disk does; the
// bytes before it read as they are. The damaged-asset matrix builds it and runs the capture
// over it.
//
// The program reads its files through stdio streams: a descriptor from open, then fdopen (or
// fopen). The library's own reads inside a stream cannot be reached from outside, so open notes
// the file's descriptors, and a stream made on one of them reads through pread here instead.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { DESCRIPTORS = 4096 };
static char failing[DESCRIPTORS];   // the descriptors open on the failing file

static int is_failing_file(const char* path) {
    const char* suffix = getenv("ONDRELLE_FAIL_FILE");
    if (!path || !suffix || !*suffix)
        return 0;
    size_t length = strlen(path), wanted = strlen(suffix);
    return length >= wanted && strcmp(path + length - wanted, suffix) == 0;
}

static int noted(int descriptor, const char* path) {
    if (descriptor >= 0 && descriptor < DESCRIPTORS)
        failing[descriptor] = (char)is_failing_file(path);
    return descriptor;
}

static mode_t mode_argument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return noted(REAL(open)(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return noted(REAL(open64)(path, flags, mode), path);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return noted(REAL(openat)(directory, path, flags, mode), path);
}

int close(int descriptor) {
    if (descriptor >= 0 && descriptor < DESCRIPTORS)
        failing[descriptor] = 0;
    return REAL(close)(descriptor);
}

// A stream over a descriptor of the failing file.
struct FailingStream {
    int descriptor;
    off_t position;
    off_t from, to;
};

static off_t byte_setting(const char* name, off_t unset) {
    const char* value = getenv(name);
    return value && *value ? (off_t)strtoll(value, NULL, 10) : unset;
}

static ssize_t failing_read(void* cookie, char* buffer, size_t size) {
    struct FailingStream* stream = cookie;
    if (stream->position >= stream->from && stream->position < stream->to) {
        errno = EIO;
        return -1;
    }
    if (stream->position < stream->from && (off_t)size > stream->from - stream->position)
        size = (size_t)(stream->from - stream->position);
    ssize_t got = pread(stream->descriptor, buffer, size, stream->position);
    if (got > 0)
        stream->position += got;
    return got;
}

static int failing_seek(void* cookie, off64_t* offset, int whence) {
    struct FailingStream* stream = cookie;
    struct stat info;
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = stream->position;
    else if (whence == SEEK_END) {
        if (fstat(stream->descriptor, &info) != 0)
            return -1;
        base = info.st_size;
    }
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    stream->position = base + *offset;
    *offset = stream->position;
    return 0;
}

static int failing_close(void* cookie) {
    struct FailingStream* stream = cookie;
    int result = close(stream->descriptor);
    free(stream);
    return result;
}

static FILE* failing_stream(int descriptor, const char* mode) {
    struct FailingStream* stream = malloc(sizeof *stream);
    if (!stream)
        return NULL;
    stream->descriptor = descriptor;
    stream->position = lseek(descriptor, 0, SEEK_CUR);
    stream->from = byte_setting("ONDRELLE_FAIL_FROM", 0);
    stream->to = byte_setting("ONDRELLE_FAIL_TO", (off_t)1 << 62);
    cookie_io_functions_t io = {failing_read, NULL, failing_seek, failing_close};
    FILE* file = fopencookie(stream, mode, io);
    if (!file)
        free(stream);
    return file;
}

FILE* fdopen(int descriptor, const char* mode) {
    if (descriptor >= 0 && descriptor < DESCRIPTORS && failing[descriptor] && mode[0] == 'r')
        return failing_stream(descriptor, mode);
    return REAL(fdopen)(descriptor, mode);
}

static FILE* open_stream(const char* path, const char* mode, FILE* (*real)(const char*, const char*)) {
    if (!is_failing_file(path) || mode[0] != 'r' || strchr(mode, '+'))
        return real(path, mode);
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return NULL;
    FILE* file = failing_stream(descriptor, mode);
    if (!file)
        close(descriptor);
    return file;
}

FILE* fopen(const char* path, const char* mode) { return open_stream(path, mode, REAL(fopen)); }
FILE* fopen64(const char* path, const char* mode) { return open_stream(path, mode, REAL(fopen64)); }
