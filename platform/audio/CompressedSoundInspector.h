#pragma once
// What an Ogg (Vorbis, Opus) or FLAC file may decode to, read from its pages and frame headers
// without decoding it, and the Vorbis setup headers checked before libvorbis builds their codebooks.
// Every count here is the most the decoder can give: a packet or frame the decoder drops only makes
// it smaller. Headers' claims (granule positions, STREAMINFO's total) are left to the caller.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Vorbis codebooks as libvorbis builds them cost about 9 bytes of heap and 110 ns an entry, and
// the library keeps 8 bytes of stack an entry while it does: a setup header of a few kB can ask
// for 2^24 entries a codebook and 256 codebooks. oggenc's largest codebook has 6,561 entries
// (its setups hold about 30,000 in all, at most 8 dimensions); these are ten times that and more.
constexpr uint32_t kVorbisMaxCodebookEntries = 65536;
constexpr uint64_t kVorbisMaxSetupEntries = 1u << 20;  // every codebook of every link of a file
// Entries times dimensions: the values libvorbis unpacks for a codebook's lookup table (about 70 ns
// each). oggenc's setups hold up to 61,254.
constexpr uint64_t kVorbisMaxSetupValues = 1u << 20;
// A floor 0 curve costs its order for each sample it draws; libvorbis wrote orders up to 32.
constexpr uint32_t kVorbisMaxFloor0Order = 64;
// Links of a chained file, each opened by the library on its own.
constexpr size_t kOggMaxLinks = 256;
// FLAC metadata blocks: flac and metaflac write a handful (STREAMINFO, a seek table, comments,
// padding, pictures); libFLAC and libsndfile take tens of nanoseconds for each of millions of empty ones.
constexpr size_t kFlacMaxMetadataBlocks = 1024;

struct OggLink {
    uint64_t offset = 0;  // where its first page starts
    uint64_t bytes = 0;   // up to the next link's first page, or the end of the file
    bool opus = false;    // else Vorbis
    int channels = 0;
    // Vorbis: at its own rate; Opus: at 48 kHz, the rate its packets count in.
    uint64_t mostSamples = 0;
};

struct OggInspection {
    std::string refused;  // empty when every link may be handed to the library
    std::vector<OggLink> links;
};

// Every page from `start` (where "OggS" stands) to `fileSize`, checksummed as libogg checks them:
// the links of a chained file (a stream begun after the last one's pages), each one's codec and
// channel count, the setup header's codebooks held to the limits above, and the most samples its
// packets hold. Without `checkEveryPage` only the pages a link's headers come from, and pages with a
// capture pattern within them, are checksummed (the costliest part of the walk, a millisecond for
// each MB): what follows a link's headers is counted as its pages say, no longer a bound.
OggInspection inspectOgg(int fd, uint64_t start, uint64_t fileSize, bool checkEveryPage = true);

struct FlacInspection {
    std::string refused;
    uint64_t mostFrames = 0;  // every frame header's block size, added up
};

// From `start` (where "fLaC" stands): each metadata block held to the file (libFLAC allocates a
// block's length before reading it), then, with `countFrames`, every place a frame header with a
// good checksum starts.
FlacInspection inspectFlac(int fd, uint64_t start, uint64_t fileSize, bool countFrames = true);

// The containers a sound file is read from: each by a reader whose walk of it only moves forward
// (our own; libsndfile's after our walk of it, or handed a file of our own making where its own
// could loop; or libsndfile's of a header of fixed shape, for the rest of what it reads);
// anything else is refused.
enum class SoundContainer {
    Unknown, Riff, Ogg, Flac, Aiff, Caf, Svx,
    // A header of fixed shape, read by libsndfile as it is.
    Au, Paf, Nist, Voc, Ircam, Mat4, Mat5, Pvf, Xi, Wve, Sds, Mpc2k, Htk, Avr
};

struct SoundContainerStart {
    SoundContainer kind = SoundContainer::Unknown;
    uint64_t start = 0;
};

// The container's magic where libsndfile looks for it: at the start, after any ID3v2 tags. RIFF,
// RIFX, RF64, BW64 and W64 are the RIFF family, whatever follows. `firstBytes`: the file's first
// bytes when they were read already.
SoundContainerStart findSoundContainer(int fd, uint64_t fileSize, std::string_view firstBytes = {});

// Chunks walked before the header and the sound of an 8SVX file are found.
constexpr int kMaxSvxChunks = 16384;

// An 8SVX or 16SV file as libsndfile is handed it: a header of our own making (FORM, VHDR, CHAN
// when there is one, BODY), then the BODY chunk's bytes in the file. libsndfile's walk of the
// file's own chunks steps back (on one of 2 GiB or more, and after it resyncs byte by byte past
// one it cannot name) and reads them for ever.
struct SvxLayout {
    std::string refused;  // empty when the file can be handed on
    std::string header;
    uint64_t dataBegin = 0, dataEnd = 0;  // held to the file
};

// Walks the chunks from `start` (where "FORM" stands) forward only, within the file.
SvxLayout inspectSvx(int fd, uint64_t start, uint64_t fileSize);

// Why an SDS file (a MIDI sample dump) is not handed to libsndfile, or empty: every data packet
// its header counts must be in the file and framed, since libsndfile prints two lines to the
// standard output for each one that is not (a 21-byte header may count 35,000).
std::string inspectSds(int fd, uint64_t start, uint64_t fileSize);

// The samples (at 48 kHz) an Opus packet decodes to, from its table-of-contents byte and frame
// count; a packet that gives none is counted at the most a packet may hold (120 ms).
uint32_t opusPacketSamples(const uint8_t* packet, size_t bytes);

}  // namespace platform
