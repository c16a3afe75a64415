#include "compression/implode_pieces.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "compression/crc32.h"
#include "compression/implode_tokens.h"
#include "platform/threads.h"

namespace sfx::pk {

namespace {

static_assert(std::endian::native == std::endian::little, "bits are joined in little-endian words");

constexpr unsigned kHeaderBits = 16;
constexpr unsigned kEndMarkerBits = writer::kLengthCodes[codes::kEndMarkerLength].bits;
static_assert(kEndMarkerBits == 16);
// Pieces written per batch and thread: enough that threads rarely wait for each other at the end
// of a batch, few enough that a batch's output stays small.
constexpr std::size_t kPiecesPerThread = 8;

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// One piece written alone: its tokens' bits from bit 0 of bits (and, for the last piece, the end
// marker and the padding after them), every bit after them 0, and 8 more bytes of 0 so that the
// join reads whole words.
struct PieceBits {
  std::vector<std::uint8_t> bits;
  std::uint64_t count = 0;
  std::uint8_t header[2] = {};
  std::uint32_t crc = 0;
  std::exception_ptr failure;
};

struct MemoryIo {
  std::span<const std::uint8_t> in;
  std::size_t at = 0;
  std::vector<std::uint8_t> out;

  static unsigned Read(char* buffer, unsigned* size, void* param) {
    auto& io = *static_cast<MemoryIo*>(param);
    const std::size_t n = std::min<std::size_t>(*size, io.in.size() - io.at);
    if (n != 0) std::memcpy(buffer, io.in.data() + io.at, n);  // an empty input has no data()
    io.at += n;
    return static_cast<unsigned>(n);
  }
  static void Write(char* buffer, unsigned* size, void* param) {
    auto& out = static_cast<MemoryIo*>(param)->out;
    out.insert(out.end(), buffer, buffer + *size);
  }
};

// The stream of one piece, as the writer makes it for that input alone.
std::vector<std::uint8_t> ImplodeAlone(std::span<const std::uint8_t> input, const PieceOptions& options) {
  MemoryIo io{input, 0, {}};
  io.out.reserve(input.size() / 2 + 64);
  unsigned type = options.literal_mode;
  unsigned dsize = options.dictionary_size;
  implode(options.level, MemoryIo::Read, MemoryIo::Write, &io, &type, &dsize);
  return std::move(io.out);
}

// The end marker ends in eight 1 bits and only 0 bits pad it, so the stream's last 1 bit is the
// marker's last; its tokens lie between the header and the marker.
PieceBits Strip(const std::vector<std::uint8_t>& stream, bool last) {
  PieceBits piece;
  piece.header[0] = stream[0];
  piece.header[1] = stream[1];
  std::size_t end = stream.size();
  while (stream[end - 1] == 0) --end;
  const std::uint64_t used = 8 * (end - 1) + static_cast<unsigned>(std::bit_width(stream[end - 1]));
  piece.count = used - kHeaderBits - (last ? 0 : kEndMarkerBits);
  const std::size_t bytes = static_cast<std::size_t>((piece.count + 7) / 8);
  piece.bits.assign(bytes + 8, 0);
  std::memcpy(piece.bits.data(), stream.data() + 2, bytes);
  if (const unsigned tail = piece.count % 8; tail != 0) piece.bits[bytes - 1] &= (1u << tail) - 1;
  return piece;
}

// Bits appended one piece after another; whole bytes go out as they fill.
class BitJoiner {
 public:
  explicit BitJoiner(TStream& out) : out_(out) {}

  void Bytes(const std::uint8_t* bytes, std::size_t count) {
    out_.WriteBuffer(bytes, static_cast<std::int32_t>(count));
    written_ += count;
  }

  // bits: count bits from bit 0, 0 after them, readable in whole words past them.
  void Append(const std::vector<std::uint8_t>& bits, std::uint64_t count) {
    const std::size_t words = static_cast<std::size_t>((count + 63) / 64);
    buffer_.assign(8 * words + 8, 0);
    buffer_[0] = partial_;
    const unsigned shift = used_;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t word = Load64(bits.data() + 8 * w);
      std::uint8_t* at = buffer_.data() + 8 * w;
      Store64(at, Load64(at) | (word << shift));
      if (shift != 0) at[8] = static_cast<std::uint8_t>(word >> (64 - shift));
    }
    const std::uint64_t total = used_ + count;
    const auto whole = static_cast<std::size_t>(total / 8);
    for (std::size_t done = 0; done < whole;) {
      const std::size_t chunk = std::min<std::size_t>(whole - done, std::size_t{1} << 30);
      Bytes(buffer_.data() + done, chunk);
      done += chunk;
    }
    partial_ = buffer_[whole];
    used_ = static_cast<unsigned>(total % 8);
  }

  // The last partial byte.
  void Finish() {
    if (used_ != 0) Bytes(&partial_, 1);
    used_ = 0;
  }

  std::uint64_t Written() const { return written_; }

 private:
  TStream& out_;
  std::vector<std::uint8_t> buffer_;
  std::uint8_t partial_ = 0;
  unsigned used_ = 0;
  std::uint64_t written_ = 0;
};

struct Batch {
  std::span<const std::uint8_t> input;
  const PieceOptions* options;
  std::size_t first;  // index of the batch's first piece
  std::size_t total;  // pieces in the whole input
  std::vector<PieceBits>* pieces;

  static void Run(void* context, std::size_t index, unsigned) {
    auto& batch = *static_cast<Batch*>(context);
    PieceBits& piece = (*batch.pieces)[index];
    try {
      const std::size_t number = batch.first + index;
      const std::span<const std::uint8_t> bytes = batch.input.subspan(
          number * kPieceSize, std::min(kPieceSize, batch.input.size() - number * kPieceSize));
      piece = Strip(ImplodeAlone(bytes, *batch.options), number + 1 == batch.total);
      piece.crc = Crc32Of(bytes);
    } catch (...) {
      piece.failure = std::current_exception();
    }
  }
};

}  // namespace

unsigned ImplodePieces(std::span<const std::uint8_t> input, const PieceOptions& options, TStream& out,
                       PiecedStream& result, const PieceProgress& progress) {
  result = PiecedStream{};
  if (const unsigned r = ImplodeParameters(options.literal_mode, options.dictionary_size); r != kOk) return r;
  // The CRC tables are made here, once: the Windows builds have no guarded statics.
  result.crc = Crc32Of({});
  if (input.empty()) {
    const std::vector<std::uint8_t> stream = ImplodeAlone(input, options);
    out.WriteBuffer(stream.data(), static_cast<std::int32_t>(stream.size()));
    result.size = stream.size();
    return kOk;
  }

  const std::size_t total = (input.size() + kPieceSize - 1) / kPieceSize;
  const unsigned threads = std::max(options.threads, 1u);
  const std::size_t per_batch = kPiecesPerThread * threads;
  BitJoiner joiner(out);
  std::uint64_t bit = kHeaderBits;
  std::uint32_t crc = 0;
  std::vector<PieceBits> pieces;
  for (std::size_t first = 0; first < total; first += per_batch) {
    pieces.assign(std::min(per_batch, total - first), PieceBits{});
    Batch batch{input, &options, first, total, &pieces};
    RunParallel(pieces.size(), threads, Batch::Run, &batch);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      PieceBits& piece = pieces[i];
      if (piece.failure) std::rethrow_exception(piece.failure);
      const std::size_t number = first + i;
      if (number == 0) joiner.Bytes(piece.header, 2);
      const std::uint64_t offset = std::uint64_t{number} * kPieceSize;
      result.pieces.push_back({bit, offset, piece.crc});
      const std::uint64_t length = std::min<std::uint64_t>(kPieceSize, input.size() - offset);
      crc = number == 0 ? piece.crc : CrcCombine(crc, piece.crc, length);
      joiner.Append(piece.bits, piece.count);
      bit += piece.count;
      piece = PieceBits{};
    }
    if (progress) progress(std::min<std::uint64_t>(input.size(), (first + pieces.size()) * kPieceSize));
  }
  joiner.Finish();
  result.crc = crc;
  result.size = joiner.Written();
  return kOk;
}

}  // namespace sfx::pk
