// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/files/content_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace quillon::sweep {

namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Null when either the allocation or the initialisation fails, so callers have one thing to test.
Context new_context() {
  Context context(EVP_MD_CTX_new());
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
  return context;
}

// An empty text means failure, since a SHA-256 digest always gives 64 digits. The context can take
// no more data afterwards.
std::string finish(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xaf becomes "af".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  const Context context = new_context();
  if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) return "";
  return finish(context.get());
}

bool file_sha256_hex(const std::string& path, std::string* digest, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  const Context context = new_context();
  std::vector<char> buffer(1 << 16);
  bool ok = static_cast<bool>(context);
  while (ok) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal arrived before any byte did; nothing is lost by reading again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero is the end of the file and keeps ok true; a negative count is a read error.
      ok = got == 0;
      break;
    }
    ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) == 1;
  }
  // Saved here because close may overwrite errno before the message is built.
  const int failure = errno;
  ::close(fd);
  if (ok) *digest = finish(context.get());
  // The digest is looked at only when ok, because otherwise it still holds whatever the caller had
  // in it.
  if (!ok || digest->empty()) {
    *error = "cannot read " + path + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace quillon::sweep
