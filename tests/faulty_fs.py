#!/usr/bin/env python3
"""A pass-through FUSE file system for the end-to-end tests: it mounts a directory's files
at a mount point as they are (with the operations that a run, an export and the reading of
their files need), except that the file named FAIL reports "Disk quota exceeded" (EDQUOT) at its first
close after it was written, as NFS does where a quota is full; what was written to it
stays. Runs in the foreground until it is unmounted, or, where its standard input is a
pipe, until that pipe is closed, which ends the file system wherever it is still mounted.

usage: faulty_fs.py DIRECTORY MOUNTPOINT [FAIL]
Needs Debian's python3-fusepy (and /dev/fuse, and root or fusermount to mount).
"""
import errno
import os
import stat
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations


class FaultyFS(Operations):
    def __init__(self, root, fail):
        self.root = root
        self.fail = fail
        self.written = set()  # descriptors of FAIL written to since their last close

    def real(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def __call__(self, op, path, *args):
        try:
            return super().__call__(op, path, *args)
        except OSError as e:
            raise FuseOSError(e.errno or errno.EIO) from e

    def getattr(self, path, fh=None):
        st = os.lstat(self.real(path))
        return {key: getattr(st, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
                                                    "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def truncate(self, path, length, fh=None):
        os.truncate(self.real(path), length)

    def open(self, path, flags):
        return os.open(self.real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        if os.path.basename(path) == self.fail:
            self.written.add(fh)
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        # Called at each close of a descriptor of the file (dup'ed ones too).
        if fh in self.written:
            self.written.discard(fh)
            raise FuseOSError(errno.EDQUOT)

    def release(self, path, fh):
        self.written.discard(fh)
        os.close(fh)


def exit_at_end_of_input():
    # os.read, not sys.stdin: a thread blocked in a buffered read would hold the buffer's
    # lock while the interpreter shuts down after an unmount.
    while os.read(0, 4096):
        pass
    os._exit(0)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: faulty_fs.py DIRECTORY MOUNTPOINT [FAIL]")
    root, mountpoint = sys.argv[1], sys.argv[2]
    fail = sys.argv[3] if len(sys.argv) == 4 else None
    # An unmount ends the file system only where no other mount namespace holds a copy of
    # the mount: one made while it was mounted (unshare, a container, another test suite)
    # keeps it alive, and this process with it. Exiting closes /dev/fuse, which ends it
    # everywhere; the caller says when by closing the pipe on our standard input.
    if stat.S_ISFIFO(os.fstat(0).st_mode):
        threading.Thread(target=exit_at_end_of_input, daemon=True).start()
    FUSE(FaultyFS(os.path.realpath(root), fail), mountpoint, foreground=True, nothreads=True)


if __name__ == "__main__":
    main()
