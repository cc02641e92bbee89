// The engine's error types.
//
// JsonataException carries a JSONata error code (a letter and four digits),
// a complete message, the position in the expression text (UTF-16 code units)
// and, for errors about one token, that token's text. PlainError is the error
// without a code (integer division by zero, $error, a pattern that does not
// compile, a non-number integer option).
//
//   try { ... }
//   catch (const orvane::JsonataException& e) {
//     std::cerr << e.toString() << '\n';  // JsonataException: S0201 - ... at position 3
//   }
//
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane {

class JsonataException : public std::exception {
 public:
  JsonataException(std::string code, std::string message, int64_t position,
                   std::optional<std::string> token = std::nullopt);

  static JsonataException unexpectedToken(const std::string& token, int64_t position);
  static JsonataException expectedToken(const std::string& expected, const std::string& found,
                                        int64_t position);
  static JsonataException unterminatedString(int64_t position);
  static JsonataException unterminatedRegex(int64_t position);

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  int64_t position() const { return position_; }
  const std::optional<std::string>& token() const { return token_; }

  // "JsonataException: CODE - MESSAGE at position N", then ` (token: "T")` when a token is set.
  std::string toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string code_;
  std::string message_;
  int64_t position_;
  std::optional<std::string> token_;
  std::string text_;
};

// An error without a JSONata code; its text form is "Exception: " + message,
// or "Exception" when there is no message.
class PlainError : public std::exception {
 public:
  explicit PlainError(std::optional<std::string> message);

  const std::optional<std::string>& message() const { return message_; }
  std::string toString() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::optional<std::string> message_;
  std::string text_;
};

}  // namespace orvane
