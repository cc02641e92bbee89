#include "orvane/jsonata_exception.h"

#include <utility>

namespace orvane {

JsonataException::JsonataException(std::string code, std::string message, int64_t position,
                                   std::optional<std::string> token)
    : code_(std::move(code)),
      message_(std::move(message)),
      position_(position),
      token_(std::move(token)) {
  text_ = "JsonataException: " + code_ + " - " + message_ + " at position " +
          std::to_string(position_);
  if (token_) text_ += " (token: \"" + *token_ + "\")";
}

JsonataException JsonataException::unexpectedToken(const std::string& token, int64_t position) {
  return {"S0201", "Unexpected token: " + token, position, token};
}

JsonataException JsonataException::expectedToken(const std::string& expected,
                                                 const std::string& found, int64_t position) {
  return {"S0202", "Expected '" + expected + "', found '" + found + "'", position, found};
}

JsonataException JsonataException::unterminatedString(int64_t position) {
  return {"S0101", "String literal not terminated", position};
}

JsonataException JsonataException::unterminatedRegex(int64_t position) {
  return {"S0302", "Regular expression not terminated", position};
}

std::string JsonataException::toString() const { return text_; }

PlainError::PlainError(std::optional<std::string> message)
    : message_(std::move(message)),
      text_(message_ ? "Exception: " + *message_ : std::string("Exception")) {}

}  // namespace orvane
