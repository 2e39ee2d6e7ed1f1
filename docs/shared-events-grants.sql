-- What a desk may do in a shared event's database: read the events and their
-- rows, and change only a row's progress. Run once as the role that created
-- the events, after the first `kvellis-cli event create`.
GRANT SELECT ON kvellis_schema, kvellis_events, kvellis_rows TO kvellis_desk;
GRANT UPDATE (state, desk, base, lease_until, reached, at, writes, rewrites, reason)
  ON kvellis_rows TO kvellis_desk;
