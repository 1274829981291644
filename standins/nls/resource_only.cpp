// A national-language message module holds no code: its string table is
// added by the build (tessel_string_table).
