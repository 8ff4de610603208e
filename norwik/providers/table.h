// norwik/providers/table.h
//
// The provider table: one row per DNS provider, each with the keys of
// [common] that it reads (and which of them are secrets), the parser that
// makes its settings of their values, with its own notes in English or
// Chinese, the most record changes it takes in a while, and the maker of its
// client. The configuration hands the row its keys' values (config.cc) and
// keeps what the row made of them (ProviderChoice, provider.h); the hall
// makes the client from that with MakeRecordUpdater. A provider is a folder
// of providers/ (dnspod/) and one row of Providers(). Knows neither the INI
// file nor the event loop. The rows are constants: safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_TABLE_H_
#define NORWIK_NORWIK_PROVIDERS_TABLE_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/language.h"
#include "norwik/base/task.h"
#include "norwik/net/http_client.h"
#include "norwik/providers/provider.h"

namespace norwik {

// One key of [common] that a provider reads.
struct ProviderKey {
  const char* Name;
  bool Secret;      // its value is a secret: the file must not be readable by others
  const char* Doc;  // what it holds, in a line
};

// What a provider's parser made of its keys: each provider's own kind,
// which only its own maker reads.
struct ProviderSettings {
  virtual ~ProviderSettings() = default;
};

// What a row's parser is handed.
struct ProviderInput {
  // Each of the row's keys with its value in [common] ("" for one that is
  // absent or empty).
  std::map<std::string, std::string, std::less<>> Values;
  // The language of the texts it gives back.
  Language Lang = Language::kEnglish;
  // " (is "tokne" meant?)", said in Lang, when [common] has an unknown key
  // near `wanted`; "" otherwise. None: no such hints.
  std::function<std::string(std::string_view wanted)> Meant;

  // The value of `key`; "" when it is not one of Values.
  std::string Get(std::string_view key) const {
    auto it = Values.find(key);
    return it == Values.end() ? "" : it->second;
  }
};

// What a row's parser made of them, its texts in the input's language.
struct ProviderReading {
  // The provider's settings; null when its credential is not complete.
  std::shared_ptr<const ProviderSettings> Settings;
  // Failed for the first value that can't be used, its text without the
  // file's path: "KEY = "VALUE": why", or a sentence where the values are
  // secrets. Start-up says it and ends with status 1.
  Error Invalid;
  // Without Settings: why, as the quiet reason says it ("no token in
  // [common]").
  std::string Lack;
  // Slips that pass the parser and would fail at the provider: one note
  // each, without "norwik: PATH: " and without a line feed.
  std::vector<std::string> Notes;
};

// The most requests of a kind that a provider takes in any window of time:
// the hall's RequestRate (run/request_rate.h) keeps to it. Most 0: no limit.
struct ChangeLimit {
  size_t Most = 0;
  std::chrono::milliseconds Window{0};
};

// How a client behaves, whichever provider it speaks to.
struct ProviderOptions {
  // Every exchange ends after this long.
  std::chrono::milliseconds Timeout = kExchangeTimeout;
  // A record that does not exist is created (create_missing).
  bool CreateMissing = false;
  // At most one creation per record per this long.
  std::chrono::milliseconds CreateSpacing = kCreateSpacing;
  // Awaited before every request that changes or creates a record, to keep
  // their rate within the row's Changes; none when empty.
  std::function<Task<void>()> BeforeChange = nullptr;
  // Awaited before every request of any kind, to keep within the row's
  // Requests; none when empty.
  std::function<Task<void>()> BeforeRequest = nullptr;
};

// One provider.
struct ProviderRow {
  // Its name, as a configuration names it: "dnspod".
  const char* Name;
  // Its keys of [common], in the order the documentation gives them.
  std::span<const ProviderKey> Keys;
  // Its own messages in both languages (base/language.h), which its parser
  // says.
  std::span<const Translation> Messages;
  // Its settings from its keys' values, or why there are none; pure.
  ProviderReading (*Parse)(const ProviderInput& input);
  // Its client for `settings`, which its Parse made. `http` must outlive
  // the client.
  std::unique_ptr<RecordUpdater> (*Make)(const ProviderSettings& settings, HttpClient& http,
                                         const ProviderOptions& options);
  // How many record changes it takes.
  ChangeLimit Changes;
  // How many requests of any kind it takes (Cloudflare's budget per token);
  // none when Most is 0.
  ChangeLimit Requests = {};
  // Why the entry's `line` (as the file writes it, never "") can't be used
  // with this provider, said in `lang`, to follow "[NAME] line = "VALUE": ";
  // "" when it can. Null: every line is the provider's to refuse.
  std::string (*LineFault)(const std::string& line, Language lang) = nullptr;
  // Likewise for an entry's domain or prefix (as the file writes it, never
  // ""), to follow "[NAME] KEY = "VALUE": ". Null: every name is the
  // provider's to refuse.
  std::string (*NameFault)(const std::string& name, Language lang) = nullptr;
};

// The provider of a configuration that names none.
inline constexpr char kDefaultProvider[] = "dnspod";

// Every provider, one row each.
std::span<const ProviderRow> Providers();

// The row named `name`; null when there is none.
const ProviderRow* FindProvider(std::string_view name);

// The client of `choice`'s provider with its settings; null when it has no
// row. `http` must outlive the client.
std::unique_ptr<RecordUpdater> MakeRecordUpdater(const ProviderChoice& choice, HttpClient& http,
                                                 const ProviderOptions& options = {});

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_TABLE_H_
