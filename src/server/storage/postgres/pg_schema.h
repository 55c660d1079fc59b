#pragma once
// The PostgreSQL schema as an ordered list of migrations; the table
// schema_versions holds the ones applied. Append only: never edit a step that
// has shipped. The tables are SQLite's (schema.h) in PostgreSQL's types:
// BIGINT for every integer, identities for ids.

#include <vector>

#include "server/storage/postgres/pg_statement.h"

namespace tw::pg {

const std::vector<Sql>& postgres_migrations();

}  // namespace tw::pg
