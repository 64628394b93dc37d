/*
 * Builds frame-numbered file names and frame lists from their text and matches them against files
 * on disk. FilePattern splits its text once into the part before its single frame field, the part
 * after it and a width. Every name it makes or recognises is rebuilt from those pieces with
 * fileFor. FrameList keeps spans of first, last and step, and counting and walking go through
 * them, so a frame listed twice counts twice. missingFrames joins the two with one folder listing.
 */
#include "FrameSequence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

namespace framesequence {
namespace {

// Takes only 1 to 9 digits, so the value always fits in an int. Signs, spaces and the empty string
// fail, and "0042" gives 42.
bool parseFrameNumber(const std::string& text, int* value) {
    if (text.empty() || text.size() > 9) return false;
    long long v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + (c - '0');
    }
    *value = static_cast<int>(v);
    return true;
}

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// "a/b/c.exr" gives 3; a path with no separator gives npos.
std::size_t lastSeparator(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1])) return i - 1;
    return std::string::npos;
}

}  // namespace

// Characters go to head_ until the field is met and to tail_ after it, through `piece`. A second
// field or a width over 9 throws, so numbered_ and width_ always describe exactly one field or
// none.
FilePattern::FilePattern(std::string text) : text_(std::move(text)) {
    std::string* piece = &head_;
    auto field = [&](int width) {
        if (numbered_) throw SequenceError("'" + text_ + "': more than one frame field");
        if (width > 9) throw SequenceError("'" + text_ + "': a frame field has at most 9 digits");
        numbered_ = true;
        width_ = width;
        piece = &tail_;
    };
    for (std::size_t i = 0; i < text_.size(); ++i) {
        const char c = text_[i];
        // "plate.####.exr" gives head "plate.", width 4 and tail ".exr". "##@@" counts as two
        // fields and throws.
        if (c == '#' || c == '@') {
            std::size_t j = i;
            while (j < text_.size() && text_[j] == c) ++j;
            field(static_cast<int>(j - i));
            i = j - 1;
            continue;
        }
        if (c != '%') {
            *piece += c;
            continue;
        }
        std::size_t j = i + 1;
        if (j < text_.size() && text_[j] == '%') {
            *piece += '%';
            i = j;
            continue;
        }
        int width = 0;
        // %05d gives width 5, while %00d and %010d throw. Plain %d keeps width 0, which pads
        // nothing.
        if (j < text_.size() && text_[j] == '0') {
            ++j;
            while (j < text_.size() && std::isdigit(static_cast<unsigned char>(text_[j])))
                width = width * 10 + (text_[j++] - '0');
            if (width == 0 || width > 9)
                throw SequenceError("'" + text_ + "': a frame field is %d or %0Nd with N from 1 to 9");
        }
        if (j >= text_.size() || text_[j] != 'd')
            throw SequenceError("'" + text_ +
                                "': '%' starts a frame field, which is %d or %0Nd; write %% for a literal %");
        field(width);
        i = j;
    }
}

// Zero-pads to width_ without truncating: width 4 gives 0007 for 7 and 12345 for 12345.
std::string FilePattern::fileFor(int frame) const {
    if (!numbered_) return head_;
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%0*d", width_, frame);
    return head_ + digits + tail_;
}

bool FilePattern::fieldInFolder() const {
    return numbered_ && lastSeparator(tail_) != std::string::npos;
}

bool FilePattern::frameOfName(const std::string& name, const FrameList& frames, int* frame) const {
    // In this case every frame's file has one name, which is compared with the first frame's name.
    // *frame is set to the first frame even when the names do not match.
    if (!numbered_ || fieldInFolder()) {
        const std::string file = fileFor(frames.first());
        const std::size_t slash = lastSeparator(file);
        *frame = frames.first();
        return name == (slash == std::string::npos ? file : file.substr(slash + 1));
    }
    const std::size_t slash = lastSeparator(head_);
    const std::string prefix = slash == std::string::npos ? head_ : head_.substr(slash + 1);
    if (name.size() <= prefix.size() + tail_.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - tail_.size(), tail_.size(), tail_) != 0)
        return false;
    int found = 0;
    if (!parseFrameNumber(name.substr(prefix.size(), name.size() - prefix.size() - tail_.size()), &found))
        return false;
    if (!frames.contains(found)) return false;
    // The width must be the pattern's own: plate.7.exr is no frame of plate.%04d.exr.
    if (fileFor(found) != head_.substr(0, slash == std::string::npos ? 0 : slash + 1) + name) return false;
    *frame = found;
    return true;
}

void FilePattern::forEachExistingFile(const FrameList& frames,
                                      const std::function<bool(int, const std::string&)>& visit) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!numbered_) {
        if (fs::exists(head_, ec)) visit(frames.first(), head_);
        return;
    }
    // The listing of the folder that holds the numbered name (a file's, or a folder's when the
    // field lies in a folder's name) gives the frames there are, so a huge range costs one listing.
    const std::size_t slash = lastSeparator(head_);
    const std::string folderPart = slash == std::string::npos ? std::string() : head_.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? head_ : head_.substr(slash + 1);
    // The tail splits at its first separator into the end of the listed entry's name and the path
    // below that entry. "shots/s%03d/plate.exr" lists "shots/" for entries "s" followed by digits,
    // then appends "/plate.exr".
    std::size_t tailSlash = 0;
    while (tailSlash < tail_.size() && !isSeparator(tail_[tailSlash])) ++tailSlash;
    const std::string suffix = tail_.substr(0, tailSlash), rest = tail_.substr(tailSlash);
    // A folder that cannot be listed ends the walk with no calls. An empty folder part lists "."
    // but builds names without "./", as fileFor does.
    for (fs::directory_iterator it(folderPart.empty() ? std::string(".") : folderPart, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        int frame = 0;
        if (!parseFrameNumber(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()),
                              &frame) ||
            !frames.contains(frame))
            continue;
        // The width must be the pattern's own: plate.7.exr is no frame of plate.%04d.exr.
        const std::string file = folderPart + name + rest;
        if (fileFor(frame) != file) continue;
        std::error_code missing;
        // When rest is non-empty the listed entry is a folder, so the file inside it must be
        // checked separately.
        if (!rest.empty() && !fs::exists(file, missing)) continue;
        if (!visit(frame, file)) return;
    }
}

// An unnumbered file is either there for all frames or for none, so only the first frame is shown.
FrameList::Missing FilePattern::missingFrames(const FrameList& frames) const {
    FrameList::Missing missing;
    if (!numbered_) {
        std::error_code ec;
        if (!std::filesystem::exists(head_, ec)) {
            missing.count = frames.count();
            missing.first.push_back(frames.first());
        }
        return missing;
    }
    std::set<int> present;
    forEachExistingFile(frames, [&](int frame, const std::string&) {
        present.insert(frame);
        return true;
    });
    // For frames 1,1,2 with only 2 present, count 3 minus countAmong 1 gives 2 missing. Returning
    // at zero skips walking a possibly huge range.
    missing.count = frames.count() - frames.countAmong(present);
    if (missing.count == 0) return missing;
    // Collects missing frames in list order and stops the walk once kShown (5) are gathered.
    frames.forEach([&](int frame) {
        if (!present.count(frame)) missing.first.push_back(frame);
        return missing.first.size() < FrameList::Missing::kShown;
    });
    return missing;
}

// Items split at commas take the form n, a-b or a-bxs. An empty item, a sign or a step of 0 throws
// the usage text. A parsed list always has at least one span, which first(), lowest() and
// highest() need.
FrameList FrameList::parse(const std::string& text) {
    const std::string usage =
        "--frames '" + text +
        "': expected frames such as 7, 1-100, 1-100x2 or 1,5,10-20 (frame numbers 0 or more)";
    FrameList list;
    list.text_ = text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Span span;
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            if (!parseFrameNumber(item, &span.first)) throw SequenceError(usage);
            span.last = span.first;
        } else {
            // The step is looked for only after the dash, so "7x2" fails as a plain number.
            const std::size_t times = item.find('x', dash);
            if (!parseFrameNumber(item.substr(0, dash), &span.first) ||
                !parseFrameNumber(
                    item.substr(dash + 1, times == std::string::npos ? std::string::npos : times - dash - 1),
                    &span.last) ||
                (times != std::string::npos &&
                 (!parseFrameNumber(item.substr(times + 1), &span.step) || span.step == 0)))
                throw SequenceError(usage);
            // After this check the last frame is trimmed down by the remainder: 1-10x4 has 10 - 9
            // % 4 = 9, giving frames 1, 5, 9.
            if (span.last < span.first)
                throw SequenceError("--frames '" + text + "': in " + item +
                                    " the last frame comes before the first");
            // The last frame is one the step reaches.
            span.last -= (span.last - span.first) % span.step;
        }
        list.spans_.push_back(span);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

FrameList FrameList::single(int frame) {
    FrameList list;
    list.spans_.push_back(Span{frame, frame, 1});
    list.text_ = std::to_string(frame);
    return list;
}

long long FrameList::count() const {
    long long total = 0;
    // 1-100x2 gives 99 / 2 + 1 = 50. The long long total holds sums past the range of an int.
    for (const Span& s : spans_) total += (static_cast<long long>(s.last) - s.first) / s.step + 1;
    return total;
}

int FrameList::lowest() const {
    int low = spans_.front().first;
    for (const Span& s : spans_) low = std::min(low, s.first);
    return low;
}

int FrameList::highest() const {
    int high = spans_.front().last;
    for (const Span& s : spans_) high = std::max(high, s.last);
    return high;
}

bool FrameList::contains(int frame) const {
    for (const Span& s : spans_)
        if (frame >= s.first && frame <= s.last && (frame - s.first) % s.step == 0) return true;
    return false;
}

long long FrameList::countAmong(const std::set<int>& frames) const {
    long long found = 0;
    // Only set members between first and last are visited, found by lower_bound, so a huge span
    // costs no more than the set's size. A member that falls in two spans counts twice.
    for (const Span& s : spans_)
        for (auto it = frames.lower_bound(s.first); it != frames.end() && *it <= s.last; ++it)
            found += (*it - s.first) % s.step == 0;
    return found;
}

// An unnumbered file missing over 1-100 gives "1, ...", since count 100 exceeds the one frame
// shown.
std::string FrameList::Missing::text() const {
    std::string list;
    for (std::size_t i = 0; i < first.size(); ++i) list += (i ? ", " : "") + std::to_string(first[i]);
    return list + (count > static_cast<long long>(first.size()) ? ", ..." : "");
}

// A false from visit ends the whole walk, not just the current span.
void FrameList::forEach(const std::function<bool(int)>& visit) const {
    for (const Span& s : spans_)
        for (long long frame = s.first; frame <= s.last; frame += s.step)
            if (!visit(static_cast<int>(frame))) return;
}

}  // namespace framesequence
