// How a request record appears in the transfer log: as hexadecimal text, with the fields that hold
// a secret blanked (zero bytes) first: the password and public key block of a create or join
// request, the new password of a set-password request. Enciphered records (negative type) are
// cipher text and shown as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vqr::transport {

// A copy of `record` with its secret fields set to zero bytes.
std::string BlankSecrets(std::string_view record);

// Hexadecimal (two lower-case digits per byte) of the first `limit` bytes of BlankSecrets(record),
// followed by "..." when the record is longer.
std::string LoggableRecord(std::string_view record, size_t limit = 128);

}  // namespace vqr::transport
