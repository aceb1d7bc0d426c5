# ICU's full Unicode case mappings and character properties (common/unicode_text).
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(tarnwick_core PUBLIC PkgConfig::ICU)
