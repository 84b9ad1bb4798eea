// Files: system error texts, whole writes and copies, and the atomic replacement of a file.
#include "common.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace ovra {

std::string os_error_text(int error_number) {
    char buf[256];
    // GNU strerror_r returns the message pointer (which may or may not be buf).
    const char* msg = strerror_r(error_number, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(error_number) + ")";
}

std::string io_error_text(int code) {
    if (code == kWriteZero) return "failed to write whole buffer";
    return os_error_text(code);
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

int write_fully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return kWriteZero;
        done += static_cast<size_t>(w);
    }
    return 0;
}

int copy_fd(int in, int out, std::size_t chunk) {
    std::vector<char> buf(chunk);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int e = write_fully(out, std::string_view(buf.data(), static_cast<size_t>(n))); e != 0) return e;
    }
}

namespace {
std::string parent_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

void sync_dir(const std::string& dir) {
    UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.valid()) ::fsync(d.get());
}

int replace_file_atomically(const std::string& dest, const std::function<int(int fd)>& fill) {
    std::string target = dest;
    struct stat lst {};
    if (::lstat(dest.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(dest.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Folders fail here with the system's text; devices and pipes are written in place.
        UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!out.valid()) return errno;
        if (const int e = fill(out.get()); e != 0) return e;
        return out.close_checked();
    }
    if (exists) {
        // The existing file must be one we may write, as an in-place write would require.
        UniqueFd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (!probe.valid()) return errno;
    }

    const std::string dir = parent_folder(target);
    std::string temp;
    try {
        temp = dir + "/.ovra-export-" + uuid_v4_hex() + ".tmp";
    } catch (const std::exception&) {
        return EIO;
    }
    UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.valid()) return errno;  // nothing was created
    // A new file gets the default mode under the umask; a replaced one keeps its own.
    int e = exists && ::fchmod(out.get(), st.st_mode & 07777) != 0 ? errno : 0;
    if (e == 0) e = fill(out.get());
    if (e == 0 && ::fsync(out.get()) != 0) e = errno;
    if (e == 0) e = out.close_checked();
    if (e != 0) {
        ::unlink(temp.c_str());
        return e;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        ::unlink(temp.c_str());
        return e;
    }
    sync_dir(dir);
    return 0;
}

}  // namespace ovra
