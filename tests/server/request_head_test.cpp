// Where a request ends and whether it is taken, decided from its head
// before the HTTP library sees it; and which part of a file a Range asks for.

#include <gtest/gtest.h>

#include <string>

#include "core/byte_range.h"
#include "core/request_head.h"

namespace nuvelta::server {
namespace {

using State = RequestHead::State;

// Checks two functions that work on plain values, with no socket or server. read_request_head gets
// the bytes received so far and tells whether to wait, refuse or go on, and which head to hand to
// the HTTP library; answer_range turns a Range value and a file size into the part to send. Tables
// run through parameterized tests, and separate tests look at the rewritten head. A case here that
// leaves out its last fields expects no refusal, a path outside the API and no body.
struct HeadCase {
  std::string name;
  std::string received;
  State state;
  // Stays None for complete and incomplete heads; a refused one has to give its reason.
  Refusal refusal = Refusal::None;
  bool api = false;
  std::size_t body_bytes = 0;
};

// Adds nothing of its own: googletest needs a class to tie the parameter type to the tests.
class RequestHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadTest, DecidesFromTheHead) {
  const HeadCase& c = GetParam();
  const RequestHead head = read_request_head(c.received);
  EXPECT_EQ(head.state, c.state);
  EXPECT_EQ(head.refusal, c.refusal);
  // Compared in each state, refused and incomplete ones too: the service answers a refused API
  // request in its own JSON form, so it has to know the path even when the head is bad.
  EXPECT_EQ(head.api, c.api);
  // A body length means something once the head is complete, so the other cases do not state one.
  if (c.state == State::Complete) {
    EXPECT_EQ(head.body_bytes, c.body_bytes);
  }
}

// Ends after a whole header line but without the blank line, so a case can add headers and decide
// itself whether the head is finished.
const std::string kPost = "POST /api.php?endpoint=login HTTP/1.1\r\nHost: x\r\n";

// The cap on a body is 65536 bytes: that length is taken and 65537 is refused. The overlong
// request line and the oversized head have no end yet, which shows that they are refused without
// waiting for the rest. The NUL case gives its length, 31, because a string built from the bare
// literal would stop at the NUL. A tab and UTF-8 bytes in a value stay allowed, so a check for
// control characters must not catch them. Case names become test names: letters, digits and
// underscores, without duplicates.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHeadTest,
    ::testing::Values(
        HeadCase{"a_whole_post", kPost + "Content-Length: 12\r\n\r\n{}", State::Complete,
                 Refusal::None, true, 12},
        HeadCase{"a_get_of_a_poster", "GET /posters/1.jpg HTTP/1.1\r\n\r\n", State::Complete},
        HeadCase{"only_the_request_line_so_far", "POST /api.php?endpoint=x HTTP/1.1\r\nHo",
                 State::Incomplete, Refusal::None, true},
        HeadCase{"a_partial_request_line", "POST /api.ph", State::Incomplete},
        HeadCase{"a_cr_still_on_its_way", kPost + "\r", State::Incomplete, Refusal::None, true},
        HeadCase{"percent_encoded_path", "POST /api%2Ephp HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                 State::Complete, Refusal::None, true},
        HeadCase{"another_path_is_no_api", "POST /apiXphp HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                 State::Complete},
        HeadCase{"gzip_body", kPost + "Content-Encoding: gzip\r\nContent-Length: 5\r\n\r\n",
                 State::Refused, Refusal::EncodedBody, true},
        HeadCase{"encoding_in_other_case",
                 kPost + "content-encoding: br\r\nContent-Length: 5\r\n\r\n", State::Refused,
                 Refusal::EncodedBody, true},
        HeadCase{"chunked_body", kPost + "Transfer-Encoding: chunked\r\n\r\n", State::Refused,
                 Refusal::ChunkedBody, true},
        // A name that is no token, a control character in a value: read one
        // way here and another elsewhere, so refused.
        HeadCase{"space_before_the_colon",
                 kPost + "Transfer-Encoding : chunked\r\nContent-Length: 5\r\n\r\n",
                 State::Refused, Refusal::MalformedHeader, true},
        HeadCase{"tab_before_the_colon", kPost + "Content-Length\t: 5\r\n\r\n", State::Refused,
                 Refusal::MalformedHeader, true},
        HeadCase{"space_inside_a_name", kPost + "X Y: 1\r\nContent-Length: 0\r\n\r\n",
                 State::Refused, Refusal::MalformedHeader, true},
        HeadCase{"nul_in_a_value",
                 kPost + std::string("X-A: a\0b\r\nContent-Length: 0\r\n\r\n", 31),
                 State::Refused, Refusal::MalformedHeader, true},
        HeadCase{"escape_in_a_value", kPost + "X-A: a\x1b[2Jb\r\nContent-Length: 0\r\n\r\n",
                 State::Refused, Refusal::MalformedHeader, true},
        HeadCase{"delete_in_a_value", kPost + "X-A: a\x7f\r\nContent-Length: 0\r\n\r\n",
                 State::Refused, Refusal::MalformedHeader, true},
        HeadCase{"tab_in_a_value_is_fine", kPost + "X-A: a\tb\r\nContent-Length: 0\r\n\r\n",
                 State::Complete, Refusal::None, true, 0},
        HeadCase{"utf8_in_a_value_is_fine",
                 kPost + "X-A: za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\nContent-Length: 0\r\n\r\n",
                 State::Complete, Refusal::None, true, 0},
        HeadCase{"post_without_length", kPost + "\r\n", State::Refused, Refusal::LengthRequired,
                 true},
        HeadCase{"body_over_the_cap", kPost + "Content-Length: 65537\r\n\r\n", State::Refused,
                 Refusal::BodyTooLarge, true},
        HeadCase{"body_at_the_cap", kPost + "Content-Length: 65536\r\n\r\n", State::Complete,
                 Refusal::None, true, 65536},
        HeadCase{"two_lengths", kPost + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n",
                 State::Refused, Refusal::BadRequest, true},
        HeadCase{"signed_length", kPost + "Content-Length: +2\r\n\r\n", State::Refused,
                 Refusal::BadRequest, true},
        HeadCase{"encoded_length", kPost + "Content-Length: %32\r\n\r\n", State::Refused,
                 Refusal::BadRequest, true},
        HeadCase{"huge_length", kPost + "Content-Length: 99999999999999999999\r\n\r\n",
                 State::Refused, Refusal::BadRequest, true},
        HeadCase{"bare_lf_between_headers", kPost + "X: 1\nContent-Length: 0\r\n\r\n",
                 State::Refused, Refusal::BadRequest, true},
        HeadCase{"bare_cr", kPost + "X: 1\rY: 2\r\n\r\n", State::Refused, Refusal::BadRequest,
                 true},
        HeadCase{"folded_header", kPost + "X: 1\r\n  more\r\nContent-Length: 0\r\n\r\n",
                 State::Refused, Refusal::BadRequest, true},
        HeadCase{"header_without_colon", kPost + "Nonsense\r\n\r\n", State::Refused,
                 Refusal::BadRequest, true},
        HeadCase{"two_spaces_in_the_request_line", "GET  / HTTP/1.1\r\n\r\n", State::Refused,
                 Refusal::BadRequest},
        HeadCase{"unknown_version", "GET / HTTP/2.0\r\n\r\n", State::Refused, Refusal::BadRequest},
        HeadCase{"request_line_too_long",
                 "POST /api.php?endpoint=movies&x=" + std::string(9000, 'a'), State::Refused,
                 Refusal::UriTooLong, true},
        HeadCase{"head_too_large",
                 kPost + "X: " + std::string(8000, 'a') + "\r\nY: " + std::string(8000, 'a') +
                     "\r\nZ: " + std::string(1000, 'a'),
                 State::Refused, Refusal::HeadTooLarge, true},
        HeadCase{"header_line_too_long", kPost + "X: " + std::string(9000, 'a') + "\r\n\r\n",
                 State::Refused, Refusal::HeadTooLarge, true},
        HeadCase{"get_with_a_body", "GET /posters/1.jpg HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
                 State::Complete, Refusal::None, false, 3}),
    [](const ::testing::TestParamInfo<HeadCase>& test) { return test.param.name; });

TEST(RequestHeadForwarding, KeepsOnlyOnePlainByteRangeAndDropsExpect) {
  // `extra` has to be whole lines with their CRLF, since the blank line that ends the head follows
  // it directly.
  const auto forwarded = [](const std::string& extra) {
    return read_request_head("GET /media/clip.webm HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n")
        .forwarded;
  };
  // One plain range passes through byte for byte.
  EXPECT_EQ(forwarded("Range: bytes=0-99\r\n"),
            "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nRange: bytes=0-99\r\n\r\n");
  // Each of these has to vanish without a trace, leaving the head as if the line had not been
  // sent; the request itself is still taken. A range can go because it is optional: the client
  // then gets the whole file. Of two Range lines neither is kept, as there is no telling which one
  // was meant. The unit in another case and a start of 19 digits are dropped too.
  for (const std::string dropped :
       {"Range: bytes=0-1,5-9\r\n", "Range: bytes=5-1\r\n", "Range: Bytes=0-1\r\n",
        "Range: bytes=-\r\n", "Range: bytes=0-1\r\nRange: bytes=2-3\r\n",
        "Range: bytes=1234567890123456789-\r\n", "Expect: 100-continue\r\n"}) {
    SCOPED_TRACE(dropped);
    EXPECT_EQ(forwarded(dropped), "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  const RequestHead waiting = read_request_head(
      "POST /api.php HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  // The line is gone from the forwarded head, so this flag is what still tells that the client
  // waits for a go-ahead before it sends its body.
  EXPECT_TRUE(waiting.expects_continue);
  // head_bytes counts the head as it was received, here 22 bytes more than the forwarded one.
  // Taking the size of `forwarded` instead would put the start of the body too early in the
  // received data.
  EXPECT_EQ(waiting.head_bytes,
            waiting.forwarded.size() + std::string("Expect: 100-continue\r\n").size());
}

TEST(RequestHeadForwarding, KeepsHeaderValuesAsSentAndTellsWhetherTheClientCloses) {
  // The '%' goes out as %25, so "%2F" becomes "%252F" and is decoded back to "%2F". Forwarded as
  // it came, it would turn into "application/json" and pass for a type that the client did not
  // declare.
  const RequestHead head = read_request_head(
      "POST /api.php HTTP/1.1\r\nContent-Type: application%2Fjson\r\nContent-Length: 0\r\n\r\n");
  // The HTTP library decodes %25 back to '%', and so sees what was sent.
  EXPECT_EQ(head.forwarded,
            "POST /api.php HTTP/1.1\r\nContent-Type: application%252Fjson\r\nContent-Length: "
            "0\r\n\r\n");
  EXPECT_FALSE(head.closes);
  // Builds a small GET from a version and whole header lines, and tells whether the connection
  // ends after the answer.
  const auto closes = [](const std::string& version, const std::string& headers) {
    return read_request_head("GET / " + version + "\r\n" + headers + "\r\n").closes;
  };
  EXPECT_TRUE(closes("HTTP/1.1", "Connection: close\r\n"));
  // Connection holds a list, so "close" has to be found among other entries and in whatever case
  // it is written.
  EXPECT_TRUE(closes("HTTP/1.1", "Connection: TE, Close\r\n"));
  // The default depends on the version: HTTP/1.0 closes unless keep-alive is asked for, HTTP/1.1
  // stays open unless close is.
  EXPECT_TRUE(closes("HTTP/1.0", ""));
  EXPECT_FALSE(closes("HTTP/1.0", "Connection: keep-alive\r\n"));
  EXPECT_FALSE(closes("HTTP/1.1", "Connection: keep-alive\r\n"));
}

struct RangeCase {
  std::string name;
  // No value means that the request had no Range header, which is different from a header that
  // makes no sense.
  std::optional<std::string> header;
  RangeAnswer::Kind kind;
  // This and the length are compared for a Part alone; the other kinds leave them at 0.
  std::size_t first = 0;
  std::size_t length = 0;
};

class ByteRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ByteRangeTest, AnswersAFileOfAThousandBytes) {
  const RangeCase& c = GetParam();
  // The two arms of the choice have different types, so the optional view is spelled out. It
  // points into the case's own string, which outlives the call.
  const RangeAnswer answer =
      answer_range(c.header ? std::optional<std::string_view>(*c.header) : std::nullopt, 1000);
  EXPECT_EQ(answer.kind, c.kind);
  if (c.kind == RangeAnswer::Kind::Part) {
    EXPECT_EQ(answer.first, c.first);
    EXPECT_EQ(answer.length, c.length);
  }
}

using Kind = RangeAnswer::Kind;
// In a file of 1000 bytes the last position is 999. "bytes=900-5000" is cut there and gives 100
// bytes from 900, and "bytes=-10" gives 10 from 990. A suffix longer than the file is a Part from
// 0 with all 1000 bytes, not Whole. A start at 1000 or a suffix of 0 covers no byte and is
// Unsatisfiable. Several ranges, a backwards one, another unit and text that cannot be read count
// as no range: the whole file is sent rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteRangeTest,
    ::testing::Values(RangeCase{"none", std::nullopt, Kind::Whole},
                      RangeCase{"first_hundred", "bytes=0-99", Kind::Part, 0, 100},
                      RangeCase{"one_byte", "bytes=5-5", Kind::Part, 5, 1},
                      RangeCase{"to_the_end", "bytes=900-", Kind::Part, 900, 100},
                      RangeCase{"cut_at_the_end", "bytes=900-5000", Kind::Part, 900, 100},
                      RangeCase{"last_ten", "bytes=-10", Kind::Part, 990, 10},
                      RangeCase{"suffix_longer_than_the_file", "bytes=-5000", Kind::Part, 0, 1000},
                      RangeCase{"starts_at_the_end", "bytes=1000-", Kind::Unsatisfiable},
                      RangeCase{"empty_suffix", "bytes=-0", Kind::Unsatisfiable},
                      RangeCase{"several_ranges", "bytes=0-1,5-6", Kind::Whole},
                      RangeCase{"backwards", "bytes=9-1", Kind::Whole},
                      RangeCase{"other_unit", "items=0-1", Kind::Whole},
                      RangeCase{"no_numbers", "bytes=-", Kind::Whole},
                      RangeCase{"garbage", "bytes=a-b", Kind::Whole}),
    [](const ::testing::TestParamInfo<RangeCase>& test) { return test.param.name; });

}  // namespace
}  // namespace nuvelta::server
