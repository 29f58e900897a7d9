#pragma once
// The fixed layout of a ".qtrace" session file: its identity pragmas, the
// writer's connection settings and the eleven tables with their indexes.
#include <cstdint>

namespace quillon {

// "QTRC" read as a big-endian 32-bit number.
inline constexpr std::int32_t kQtraceApplicationId = 0x51545243;  // 1364480579
inline constexpr std::uint32_t kQtraceSchemaVersion = 3;

// Settings of the writing connection; only the journal mode leaves a trace,
// and the writer switches it back to DELETE before closing.
extern const char* const kWriterPragmas;
// Settings of the connection that builds a whole file in one go (a save's
// private temporary file).
extern const char* const kBulkWriterPragmas;
// Settings of that connection for the index builds, once the rows are in.
extern const char* const kBulkIndexPragmas;
// The page size of a bulk build of a large session, run before the other
// settings.
extern const char* const kLargeFilePageSizePragma;
extern const char* const kHugeFilePageSizePragma;
// Every table and index, each "IF NOT EXISTS".
extern const char* const kSchemaSql;
// The same statements split in two: the eleven tables, and the six
// secondary indexes, which a bulk build creates once the rows are in.
extern const char* const kSchemaTablesSql;
extern const char* const kSchemaIndexesSql;
// The payloads table alone, for a scratch file of a bulk build.
extern const char* const kPayloadsTableSql;
// Deletes every row of the eleven tables.
extern const char* const kClearTablesSql;
// Brings a finished file to stand alone, without "-wal" or "-shm" companions.
extern const char* const kFinishSql;

}  // namespace quillon
