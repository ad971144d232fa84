// The spool folder's owner: one holder at a time, let go when the holder goes.
#include <gtest/gtest.h>

#include "net/folder_lock.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

TEST(FolderLock, OneHolderAtATime) {
    test::TempDir dir;
    std::unique_ptr<FolderLock> first;
    int error = 0;
    ASSERT_EQ(FolderLock::take(dir.path(), &first, &error), FolderLock::Result::Held);
    {
        // A second taker (another open of the lock file, as another program has) is refused.
        std::unique_ptr<FolderLock> second;
        EXPECT_EQ(FolderLock::take(dir.path(), &second, &error), FolderLock::Result::Busy);
        EXPECT_EQ(second, nullptr);
    }
    first.reset();
    std::unique_ptr<FolderLock> again;
    EXPECT_EQ(FolderLock::take(dir.path(), &again, &error), FolderLock::Result::Held);
}

TEST(FolderLock, AFolderThatIsNotThere) {
    test::TempDir dir;
    std::unique_ptr<FolderLock> lock;
    int error = 0;
    EXPECT_EQ(FolderLock::take(dir.path() / "missing", &lock, &error), FolderLock::Result::Failed);
    EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace quorvel
