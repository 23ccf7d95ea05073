// The file names a capture can be written to: ffmpeg picks the container by the extension, so
// a name is checked before the run starts. Kept apart from the capture itself so that the
// command line (in every build, the browser's too) can check a name without ffmpeg.
//
// Thread rules: pure functions, any thread.
#pragma once

#include <string>
#include <vector>

namespace sf::output {

// The extensions of the files a capture can make, lower case with their dot, in the order the
// help lists them: the H.264 ones first, the others get the container's own default codecs.
const std::vector<std::string>& CaptureExtensions();
// True when path ends in one of them, in any case.
bool HasCaptureExtension(const std::string& path);
// The extension of `path` in lower case, with its dot; empty when it has none.
std::string LowerExtension(const std::string& path);

}  // namespace sf::output
