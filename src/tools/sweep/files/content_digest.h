// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 digests, through OpenSSL's libcrypto, as lower-case hex: what
// identifies an input by its bytes rather than by how its name was spelled,
// and what a run's status file records of its results so that a resumed
// sweep can tell a finished run from a broken one.
#ifndef QUILLON_TOOLS_SWEEP_FILES_CONTENT_DIGEST_H_
#define QUILLON_TOOLS_SWEEP_FILES_CONTENT_DIGEST_H_

#include <string>
#include <string_view>

namespace quillon::sweep {

// The digest of the bytes.
std::string sha256_hex(std::string_view bytes);

// The digest of a file's bytes, read in pieces. False with *error naming the
// file when it cannot be read.
bool file_sha256_hex(const std::string& path, std::string* digest, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_FILES_CONTENT_DIGEST_H_
