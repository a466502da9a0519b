// LockFile: the companion file beside a database ("<database file>.lock")
// whose byte-range locks tell the processes of one database about each other.
//
// The locks are open-file-description locks (F_OFD_*): the kernel drops them
// when the last descriptor of the description closes, which includes the
// death of the process by any signal. So a lock never outlives its holder.
//
// The file's bytes hold the state the processes share (named_objects.h maps
// them); the locks below are on byte ranges and do not touch them.
//
// Locked bytes
//  - 0: the start-up gate. Held exclusively while a process decides whether
//    it is the first opener and, if it is, until the shared state is ready.
//  - 1: presence. Every process that has the database open holds it shared;
//    a process that can take it exclusively knows no other is alive.
//  - accessByteBase + access type (0 to 3): held shared by every process
//    that has the database open in that access type, so that an opener can
//    tell which types the processes alive use.
//  - clientByteBase + client id: held exclusively by that client, so that
//    another process can tell whether the holder of a lock is still alive.
//  - bindingByteBase + a file's key: held shared by every process that has
//    that database file open through this lock file (file_binding.h).
//
// Invariants
//  - Locks belong to this object's open file description: two LockFile
//    objects in one process conflict like two processes, and a forked child
//    shares its parent's description (it must open its own LockFile).
//  - The file is created with mode 0600 and refused when another user owns
//    it or when it is not a regular file.
//  - Blocking waits retry on EINTR.
#pragma once

#include <cstdint>

class LockFile {
public:
    static constexpr int64_t gateByte = 0;
    static constexpr int64_t presenceByte = 1;
    static constexpr int64_t accessByteBase = 2;
    static constexpr int64_t clientByteBase = 64;
    // Far past every other byte and every file's end (the database file
    // carries binding bytes too, file_binding.h); keys are below 2^62.
    static constexpr int64_t bindingByteBase = int64_t(1) << 62;
    static constexpr uint64_t bindingKeyMask = (uint64_t(1) << 62) - 1;

    LockFile() : fd(-1) {}
    ~LockFile() { close(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens or creates the file. Returns 0 or the system's error number.
    int open(const char* path);
    void close();
    bool isOpen() const { return fd >= 0; }

    int lockGate();  // waits without limit
    void unlockGate();

    // Takes the presence byte exclusively without waiting; false when another
    // process holds it.
    bool takePresenceExclusive();
    // Holds the presence byte shared (converting an exclusive hold); waits
    // while a first opener still holds it exclusively.
    int holdPresenceShared();
    void releasePresence();
    // True when another open file description holds the presence byte.
    bool othersPresent() const;

    // Holds the byte of an access type (0 to 3) shared; never waits (nobody
    // holds these bytes exclusively).
    int holdAccess(int type);
    // True when another open file description holds the byte of the type.
    bool accessHeldByOthers(int type) const;

    int holdClient(int32_t client);
    void releaseClient(int32_t client);
    // True while some other description holds the client's byte.
    bool clientAlive(int32_t client) const;

    // Holds the binding byte of `key` (taken modulo 2^62) shared; never waits.
    int holdBinding(uint64_t key);
    // True when another open file description holds the binding byte of a
    // key other than `key`.
    bool otherBindingHeld(uint64_t key) const;
    // True when another open file description holds any binding byte.
    bool anyBindingHeld() const;

    // Device and inode of the lock file: the same for every path to it.
    int identity(uint64_t& device, uint64_t& inode) const;

    // Gives the file exactly `bytes` bytes, their disk blocks allocated (a
    // full disk is ENOSPC here, never a fault in a mapping of them).
    int reserve(uint64_t bytes);
    // The file's size in bytes, or -1 with errno set.
    int64_t size() const;
    int descriptor() const { return fd; }

    // The binding bytes on any descriptor fd (the database file's too): holds
    // the byte of `key` shared, never waiting; whether another description
    // holds the byte of a key other than `key`, or of any key when `key` is
    // past bindingKeyMask.
    static int holdBinding(int fd, uint64_t key);
    static bool otherBindingHeld(int fd, uint64_t key);

private:
    // A lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on [offset, offset +
    // length) of fd, waiting or not: 0 or the system's error number.
    static int lockRange(int fd, short type, int64_t offset, int64_t length, bool wait);
    // Whether another open file description holds a lock on a byte of the
    // range (length 0: up to the largest offset).
    static bool rangeHeldByOthers(int fd, int64_t offset, int64_t length);
    int setLock(short type, int64_t offset, bool wait) { return lockRange(fd, type, offset, 1, wait); }
    bool heldByOthers(int64_t offset) const { return rangeHeldByOthers(fd, offset, 1); }
    int fd;
};
