// norwik/providers/alidns/lines.h
//
// AliDNS's resolver lines and the file's names of them. An entry's `line`
// is written as DNSPod's console names it ("默认", "电信", "境外", ...), or as
// AliDNS's own code ("default", "telecom", "cn_telecom_beijing", ...); the
// API takes and gives the code. Listed records' codes are turned into the
// file's naming so that the record flow's ChooseRecord (record_flow.h)
// finds the entry's. Pure; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_ALIDNS_LINES_H_
#define NORWIK_NORWIK_PROVIDERS_ALIDNS_LINES_H_

#include <string>
#include <string_view>

#include "norwik/providers/provider.h"

namespace norwik {

// The DNSPod-style names that have an AliDNS code, as the file may write
// them, joined by `separator`: "默认, 电信, ...".
std::string AliLineNames(std::string_view separator);

// AliDNS's code of `line` as the file writes it: a DNSPod-style name's
// ("电信" -> "telecom"), or a code that AliDNS documents as it stands (the
// basic lines, the search engines', "cn_telecom_<region>",
// "cn_unicom_<region>", "cn_mobile_<region>" and "cn_region_<region>");
// "" for anything else.
std::string AliLineCode(std::string_view line);

// A listed record's line `code` in the file's naming for `entry`: the code
// of entry.Line is entry.Line as the file writes it, "default" is "默认"
// (kDefaultLineName), any other code stays as it is.
std::string AliListedLine(std::string_view code, const RecordSpec& entry);

// The code a request sends for `line`, in the file's naming (an entry's, or
// a listed record's after AliListedLine): its AliLineCode, or the text as it
// is when it has none.
std::string AliSentLine(std::string_view line);

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_ALIDNS_LINES_H_
