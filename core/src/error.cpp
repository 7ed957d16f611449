/*
 * Gives each error the text that the user reads, and tells a broken relay link by the error's kind
 * or by its wording.
 */
#include "error.hpp"

#include <utility>

namespace mirelan {

std::string AppError::text() const {
  switch (kind_) {
    case Kind::Message: return detail_;
    case Kind::VaultAuth: return "vault authentication failed";
    case Kind::VaultFormat: return "invalid vault format";
    case Kind::Mls: return "mls: " + detail_;
    case Kind::Io: return "io: " + detail_;
    case Kind::Json: return "json: " + detail_;
  }
  std::unreachable();
}

bool is_connection_error(const AppError& error) {
  if (error.kind() == AppError::Kind::Io) return true;
  // Other kinds are judged by wording alone, so rewording a message can change the answer.
  const std::string text = error.text();
  return text.contains("not connected") || text.contains("connection") || text.contains("timed out");
}

}  // namespace mirelan
