#pragma once
// A statement that carries a SQLite planner hint (INDEXED BY an index, or
// CROSS before a JOIN to keep its order) between `head` and `tail`: the hints
// keep SQLite's plans fast on big ledgers, while PostgreSQL plans by itself and
// rejects them, so its text goes without. Both texts are made when compiled.

#include "server/storage/sql/sql_text.h"

#define TW_SQL_HINTED(head, hint, tail) ::tw::sql::Sql(head " " hint " " tail, head " " tail)
