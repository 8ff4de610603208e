// norwik/base/json_writer.h
//
// JsonText: a JSON value as the text that norwik sends. A string that is not
// valid UTF-8 (a host name in another encoding, a byte from outside) comes
// out with U+FFFD for each bad sequence, so no value can make the writer
// fail. Pure; safe on any thread.
#ifndef NORWIK_NORWIK_BASE_JSON_WRITER_H_
#define NORWIK_NORWIK_BASE_JSON_WRITER_H_

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace norwik {

// `value` in compact form: no white space between tokens.
std::string JsonText(const nlohmann::json& value);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_JSON_WRITER_H_
