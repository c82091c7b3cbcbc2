#pragma once
// The store's templates are written in SQLite's SQL. The few places where PostgreSQL spells the
// same thing differently are one table (MdbDialect.cpp) applied to a template before it is
// compiled for a PostgreSQL connection, so that every query exists once. Internal to the store
// library.

#include <string>
#include <string_view>

// `sqlTemplate` in PostgreSQL's spelling. Text in quotes is never touched.
std::string PostgresDialect(std::string_view sqlTemplate);
