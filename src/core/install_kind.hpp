#pragma once
// How this build is installed, fixed by TOVRIN_PACKAGED in the generated build file.

namespace tovrin::config {

// A Debian package: a release comes as a .deb and PackageKit installs it. Otherwise a
// source build, whose release is the executable itself.
extern const bool packaged;

} // namespace tovrin::config
