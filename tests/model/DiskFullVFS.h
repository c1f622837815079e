#pragma once

// Makes SQLite's writes fail as on a full disk, for tests of what the program does then.
// While a DiskFullVFS lives, it is SQLite's default file system: it passes everything to
// the real one, except that every write answers SQLITE_FULL while `full` is set.

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>

class DiskFullVFS {
public:
    DiskFullVFS() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "tovrelle-disk-full";
        vfs_.pAppData = this;
        vfs_.xOpen = &open;
        instance() = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~DiskFullVFS() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
        instance() = nullptr;
    }
    DiskFullVFS(const DiskFullVFS&) = delete;
    DiskFullVFS& operator=(const DiskFullVFS&) = delete;

    std::atomic<bool> full{false};

private:
    static DiskFullVFS*& instance() {
        static DiskFullVFS* current = nullptr;
        return current;
    }

    struct MethodTables {
        std::mutex mutex;
        std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> copies;
        std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> originals;
    };
    static MethodTables& tables() {
        static MethodTables methodTables;
        return methodTables;
    }

    // The real file's methods with the write replaced; one copy per method table met.
    static const sqlite3_io_methods* wrapped(const sqlite3_io_methods* methods) {
        auto& t = tables();
        std::lock_guard lock(t.mutex);
        auto& copy = t.copies[methods];
        if (!copy) {
            copy = std::make_unique<sqlite3_io_methods>(*methods);
            copy->xWrite = &write;
            t.originals[copy.get()] = methods;
        }
        return copy.get();
    }
    static const sqlite3_io_methods* original(const sqlite3_io_methods* copy) {
        auto& t = tables();
        std::lock_guard lock(t.mutex);
        return t.originals.at(copy);
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags) {
        auto self = static_cast<DiskFullVFS*>(vfs->pAppData);
        int rc = self->real_->xOpen(self->real_, name, file, flags, outFlags);
        if (rc == SQLITE_OK && file->pMethods) file->pMethods = wrapped(file->pMethods);
        return rc;
    }

    static int write(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
        if (instance() && instance()->full) return SQLITE_FULL;
        return original(file->pMethods)->xWrite(file, bytes, amount, offset);
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_;
};
