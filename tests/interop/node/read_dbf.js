// Prints the records of a table as JSON lines, read by an independent reader of the format.
// Usage: node read_dbf.js TABLE [ENCODING]
'use strict';
const { DBFFile } = require('dbffile');

async function main() {
  const [table, encoding = 'cp437'] = process.argv.slice(2);
  const dbf = await DBFFile.open(table, { encoding });
  for (const record of await dbf.readRecords(dbf.recordCount)) {
    for (const [key, value] of Object.entries(record)) {
      if (value instanceof Date) record[key] = value.toISOString().slice(0, 10);
    }
    process.stdout.write(JSON.stringify(record) + '\n');
  }
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
