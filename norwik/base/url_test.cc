#include "norwik/base/url.h"

#include <gtest/gtest.h>

#include <string>

namespace norwik {
namespace {

// The parts as "scheme|authority|userinfo|host|port|path|query|fragment",
// "-" for no userinfo.
std::string render(const UrlParts& p) {
  const std::string_view parts[] = {
      p.Scheme, p.Authority, p.Userinfo.value_or("-"), p.Host, p.Port, p.Path, p.Query, p.Fragment};
  std::string out;
  for (std::string_view part : parts) {
    out += part;
    out += '|';
  }
  out.pop_back();
  return out;
}

TEST(UrlTest, SplitsAsWritten) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case kCases[] = {
      {"https://api.example/v1/x?a=1&b=2#top",
       "https|api.example|-|api.example||/v1/x|a=1&b=2|top"},
      {"https://User:Pa55@Hooks.Example:8443/in?token=T",
       "https|User:Pa55@Hooks.Example:8443|User:Pa55|Hooks.Example|8443|/in|token=T|"},
      // The last "@" ends the userinfo; an empty one is still one.
      {"https://a@b@host/", "https|a@b@host|a@b|host||/||"},
      {"https://@host", "https|@host||host||||"},
      // A bracketed address keeps its brackets and colons; one not closed is no host.
      {"https://[2001:db8::1]:8080/x", "https|[2001:db8::1]:8080|-|[2001:db8::1]|8080|/x||"},
      {"https://[fe80::1%25eth0]/", "https|[fe80::1%25eth0]|-|[fe80::1%25eth0]||/||"},
      {"https://[2001:db8::1/x", "https|[2001:db8::1|-|||/x||"},
      {"https://host:/", "https|host:|-|host||/||"},
      {"https://:80", "https|:80|-||80|||"},
      // The first "?" or "#" ends the path; a "?" after the "#" is the fragment's.
      {"https://host/p#f?q=1", "https|host|-|host||/p||f?q=1"},
      {"https://host?q=1", "https|host|-|host|||q=1|"},
      {"https://host#", "https|host|-|host||||"},
      {"https://host/a://b", "https|host|-|host||/a://b||"},
      // No scheme: the text starts with the authority.
      {"host:8080/p", "|host:8080|-|host|8080|/p||"},
      {"host/p?next=https://x", "|host|-|host||/p|next=https://x|"},
      {"1x://host/", "|1x:|-|1x||//host/||"},
      {"://host", "|:|-|||//host||"},
      {"HTTP+x.y-z://h", "HTTP+x.y-z|h|-|h||||"},
      {"", "||-|||||"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, render(SplitUrl(c.url))) << c.url;
  }
}

}  // namespace
}  // namespace norwik
