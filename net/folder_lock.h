// A folder owned by one program at a time: a lock on a file inside it, held while the object
// lives and let go by the system when the program ends however it ends (a crash included).
// Linux: flock() on FOLDER/lock; Windows: FOLDER/lock opened with sharing denied.
#pragma once

#include <filesystem>
#include <memory>

namespace quorvel {

class FolderLock {
public:
    enum class Result { Held, Busy, Failed };

    // Takes the lock on `folder` (which must exist) without waiting. Busy: another program
    // holds it; Failed: the lock file could not be opened (`*error`: errno or the system's code).
    static Result take(const std::filesystem::path& folder, std::unique_ptr<FolderLock>* lock,
                       int* error);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    FolderLock() = default;
    int m_fd = -1;
};

}  // namespace quorvel
