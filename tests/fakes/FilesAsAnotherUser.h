#pragma once
// While an object of this class lives, the calling thread opens files as an ordinary user
// ("nobody") would: its file-system user and group change, which also drops root's power to
// override permissions. A file without write bits then cannot be opened for writing even
// when the tests run as root. When the tests do not run as root the change is refused and
// the permissions hold anyway. The thread's own identity is back when the object goes.
#include <sys/fsuid.h>
#include <sys/types.h>

class FilesAsAnotherUser {
public:
    static constexpr uid_t Nobody = 65534;
    FilesAsAnotherUser() : group_(setfsgid(Nobody)), user_(setfsuid(Nobody)) {}
    ~FilesAsAnotherUser()
    {
        setfsuid(user_);
        setfsgid(group_);
    }
    FilesAsAnotherUser(const FilesAsAnotherUser&) = delete;
    FilesAsAnotherUser& operator=(const FilesAsAnotherUser&) = delete;

private:
    gid_t group_;
    uid_t user_;
};
