/* A pass-through file system for tests: mounts <source> at <mountpoint> and
 * passes every operation on to the files of <source>. While <control> exists,
 * every operation that changes a file (open for writing, create, write,
 * fsync, truncate, mkdir, unlink, rename, link, symlink) waits, as on a
 * network share or a USB disk that has stopped answering; once <control> is
 * removed they go on. When <control> holds the word "everything", every look
 * waits as well (the status of a name, a link's text, a folder's list, an
 * open for reading), as when the file system's process is stopped. The first
 * operation held in each stall prints "held <operation> <path>" on standard
 * output and then makes the file <control>.held (for a test's other threads);
 * "mounted" is printed once the
 * file system answers. Like FUSE file systems generally, NFS before 4.2 and
 * ZFS, it reserves no room ahead of a write: fallocate fails (EOPNOTSUPP).
 * With "shared" after the control file, other users may use the mount too
 * and the kernel checks their permissions by the files' modes (the
 * superuser only).
 *
 *   vondrel-stallfs <source> <mountpoint> <control> [shared]
 */
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int source_fd = -1;
static const char* control_path = nullptr;
static std::string held_path;
static pthread_mutex_t report_lock = PTHREAD_MUTEX_INITIALIZER;
static int reported_in_stall;

/* The path below the source folder ("." for the root). */
static const char* rel(const char* path) { return path[1] ? path + 1 : "."; }

static void hold(const char* op, const char* path) {
    int first = 1;
    // A file system told to end (SIGTERM, also when the test that mounted it
    // dies) holds nothing more, so that it can unmount and end.
    struct fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    while (access(control_path, F_OK) == 0 && !fuse_session_exited(session)) {
        if (first) {
            pthread_mutex_lock(&report_lock);
            if (!reported_in_stall) {
                printf("held %s %s\n", op, path);
                fflush(stdout);
                const int held = open(held_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (held >= 0) close(held);
                reported_in_stall = 1;
            }
            pthread_mutex_unlock(&report_lock);
            first = 0;
        }
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (!first) {
        pthread_mutex_lock(&report_lock);
        reported_in_stall = 0;
        pthread_mutex_unlock(&report_lock);
    }
}

// Whether the stall in force holds looks too: <control> says "everything".
static int holds_looks() {
    char word[10] = {};
    const int fd = open(control_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, word, sizeof word);
    close(fd);
    return n == static_cast<ssize_t>(sizeof word) && memcmp(word, "everything", sizeof word) == 0;
}

static void hold_look(const char* op, const char* path) {
    if (holds_looks()) hold(op, path);
}

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    printf("mounted\n");
    fflush(stdout);
    return nullptr;
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    hold_look("getattr", path);
    if (fi && fi->fh) return fstat(static_cast<int>(fi->fh), st) == 0 ? 0 : -errno;
    return fstatat(source_fd, rel(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fs_readlink(const char* path, char* buf, size_t size) {
    hold_look("readlink", path);
    const ssize_t n = readlinkat(source_fd, rel(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    hold_look("readdir", path);
    const int fd = openat(source_fd, rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    struct dirent* e;
    while ((e = readdir(dir)) != nullptr) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(e->d_type) << 12;
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    closedir(dir);
    return 0;
}

static int writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC); }

static int fs_open(const char* path, struct fuse_file_info* fi) {
    if (writes(fi->flags)) hold("open", path);
    else hold_look("open", path);
    const int fd = openat(source_fd, rel(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    hold("create", path);
    const int fd = openat(source_fd, rel(path), fi->flags, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

static int fs_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    hold("write", path);
    const ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close(static_cast<int>(fi->fh));
    return 0;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    hold("fsync", path);
    const int r = datasync ? fdatasync(static_cast<int>(fi->fh)) : fsync(static_cast<int>(fi->fh));
    return r == 0 ? 0 : -errno;
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    hold("truncate", path);
    int r;
    if (fi && fi->fh) {
        r = ftruncate(static_cast<int>(fi->fh), size);
    } else {
        const int fd = openat(source_fd, rel(path), O_WRONLY);
        if (fd < 0) return -errno;
        r = ftruncate(fd, size);
        close(fd);
    }
    return r == 0 ? 0 : -errno;
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    (void)fi;
    return fchmodat(source_fd, rel(path), mode, 0) == 0 ? 0 : -errno;
}

static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    (void)fi;
    return fchownat(source_fd, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    (void)fi;
    return utimensat(source_fd, rel(path), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fs_mkdir(const char* path, mode_t mode) {
    hold("mkdir", path);
    return mkdirat(source_fd, rel(path), mode) == 0 ? 0 : -errno;
}

static int fs_unlink(const char* path) {
    hold("unlink", path);
    return unlinkat(source_fd, rel(path), 0) == 0 ? 0 : -errno;
}

static int fs_rmdir(const char* path) {
    hold("rmdir", path);
    return unlinkat(source_fd, rel(path), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

static int fs_rename(const char* from, const char* to, unsigned int flags) {
    hold("rename", from);
    return renameat2(source_fd, rel(from), source_fd, rel(to), flags) == 0 ? 0 : -errno;
}

static int fs_link(const char* from, const char* to) {
    hold("link", to);
    return linkat(source_fd, rel(from), source_fd, rel(to), 0) == 0 ? 0 : -errno;
}

static int fs_symlink(const char* target, const char* path) {
    hold("symlink", path);
    return symlinkat(target, source_fd, rel(path)) == 0 ? 0 : -errno;
}

static int fs_statfs(const char* path, struct statvfs* st) {
    (void)path;
    return fstatvfs(source_fd, st) == 0 ? 0 : -errno;
}

static int fs_access(const char* path, int mask) {
    hold_look("access", path);
    return faccessat(source_fd, rel(path), mask, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}


int main(int argc, char** argv) {
    const bool shared = argc == 5 && strcmp(argv[4], "shared") == 0;
    if (argc != 4 && !shared) {
        fprintf(stderr, "usage: %s <source> <mountpoint> <control> [shared]\n", argv[0]);
        return 2;
    }
    source_fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (source_fd < 0) {
        perror(argv[1]);
        return 2;
    }
    control_path = argv[3];
    held_path = std::string(control_path) + ".held";
    umask(0);
    fuse_operations operations{};
    operations.getattr = fs_getattr;
    operations.readlink = fs_readlink;
    operations.mkdir = fs_mkdir;
    operations.unlink = fs_unlink;
    operations.rmdir = fs_rmdir;
    operations.symlink = fs_symlink;
    operations.rename = fs_rename;
    operations.link = fs_link;
    operations.chmod = fs_chmod;
    operations.chown = fs_chown;
    operations.truncate = fs_truncate;
    operations.open = fs_open;
    operations.read = fs_read;
    operations.write = fs_write;
    operations.statfs = fs_statfs;
    operations.release = fs_release;
    operations.fsync = fs_fsync;
    operations.readdir = fs_readdir;
    operations.init = fs_init;
    operations.access = fs_access;
    operations.create = fs_create;
    operations.utimens = fs_utimens;
    std::string self = argv[0], foreground = "-f", option = "-o", name = "fsname=vondrel-stallfs", at = argv[2];
    if (shared) name += ",allow_other,default_permissions";
    char* args[] = {self.data(), foreground.data(), option.data(), name.data(), at.data(), nullptr};
    return fuse_main(5, args, &operations, nullptr);
}
