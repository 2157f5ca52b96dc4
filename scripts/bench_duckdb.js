// DuckDB's side of the fair benchmark (bench/bench_fair.cpp runs it with
// node): the grouped sums of the three summaries on a DuckDB table of the
// same rows, and the import of the rows' CSV file with the four indexes.
// DuckDB runs as its users run it: a database file, every core (its
// default), one query for the grouped sums.
//
//   node bench_duckdb.js <module dir> make <csv> <database>
//   node bench_duckdb.js <module dir> summary <which> <database> <out file>
//   node bench_duckdb.js <module dir> import <csv> <database>
//
// The measured part prints "@time <wall s> <cpu s>"; the import then prints
// "@check" with the count and column sums of the rows imported, in the
// form bench_fair's own checks have.
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleDir, what, ...args] = process.argv.slice(2);
const { DuckDBInstance } = require(path.join(moduleDir, 'node_modules', '@duckdb', 'node-api'));

const kColumns =
  "{'ref': 'VARCHAR', 'proj_no': 'INTEGER', 'date': 'VARCHAR', 'sales_est': 'DOUBLE'," +
  " 'act_sale': 'DOUBLE', 'adj_sale': 'DOUBLE', 'cost_est': 'DOUBLE', 'act_cost': 'DOUBLE'," +
  " 'adj_cost': 'DOUBLE', 'cost_no': 'INTEGER', 'supp_no': 'INTEGER'}";
const kTable =
  'CREATE TABLE wip1(ref VARCHAR, proj_no INTEGER, date VARCHAR, sales_est DOUBLE,' +
  ' act_sale DOUBLE, adj_sale DOUBLE, cost_est DOUBLE, act_cost DOUBLE, adj_cost DOUBLE,' +
  ' cost_no INTEGER, supp_no INTEGER)';
const kIndexes = [
  'CREATE INDEX wip2 ON wip1(ref)', 'CREATE INDEX wip3 ON wip1(proj_no, cost_no, ref)',
  'CREATE INDEX wip4 ON wip1(cost_no)', 'CREATE INDEX wip5 ON wip1(supp_no)'];

function clock() {
  return { t: process.hrtime.bigint(), c: process.cpuUsage() };
}
function report(start) {
  const wall = Number(process.hrtime.bigint() - start.t) / 1e9;
  const c = process.cpuUsage(start.c);
  console.log('@time ' + wall.toFixed(6) + ' ' + ((c.user + c.system) / 1e6).toFixed(6));
}

// A number as the reports print it: right-aligned in width, rounded to the
// decimals, all '*' when it does not fit.
function num(v, width, dec) {
  let s = v.toFixed(dec);
  return s.length > width ? '*'.repeat(width) : s.padStart(width);
}

async function main() {
  if (what === 'make') {
    const [csv, db] = args;
    const inst = await DuckDBInstance.create(db);
    const con = await inst.connect();
    await con.run(kTable);
    await con.run(`INSERT INTO wip1 SELECT * FROM read_csv('${csv}', header = true, columns = ${kColumns})`);
    // The names table: every number 1-9999 of each kind but the multiples of 7.
    await con.run(
      'CREATE TABLE names4 AS SELECT k.name || \' \' || n.i AS allnames,' +
      " CASE WHEN k.kind = 0 THEN n.i ELSE 0 END AS project," +
      " CASE WHEN k.kind = 1 THEN n.i ELSE 0 END AS cost_no," +
      " CASE WHEN k.kind = 2 THEN n.i ELSE 0 END AS supp_no" +
      " FROM (VALUES (0, 'Project'), (1, 'Cost'), (2, 'Supplier')) AS k(kind, name)," +
      ' (SELECT range::INTEGER AS i FROM range(1, 10000)) AS n WHERE n.i % 7 <> 0');
    con.closeSync();
    return;
  }
  if (what === 'summary') {
    const [which, db, out] = args;
    const layout = {
      summary: ['proj_no', 'project', 'WORK IN PROGRESS SUMMARY', false, true],
      cost_summary: ['cost_no', 'cost_no', 'WORK IN PROGRESS COST NO SUMMARY', true, false],
      supplier_summary: ['supp_no', 'supp_no', 'WORK IN PROGRESS SUPPLIER NO SUMMARY', true, false],
    }[which];
    const [col, ncol, title, skip0, variance] = layout;
    const inst = await DuckDBInstance.create(db);
    const con = await inst.connect();
    const start = clock();
    const reader = await con.runAndReadAll(
      `SELECT g.k, n.allnames, g.ce, g.se, g.ac, g.adc, g.as_, g.ads FROM (SELECT ${col} AS k,` +
      ' SUM(cost_est) AS ce, SUM(sales_est) AS se, SUM(act_cost) AS ac, SUM(adj_cost) AS adc,' +
      ` SUM(act_sale) AS as_, SUM(adj_sale) AS ads FROM wip1 WHERE ${col} BETWEEN 0 AND 9999` +
      `${skip0 ? ` AND ${col} <> 0` : ''} GROUP BY ${col}) AS g LEFT JOIN` +
      ` (SELECT ${ncol} AS k, MIN(allnames) AS allnames FROM names4 GROUP BY ${ncol}) AS n` +
      ' ON n.k = g.k ORDER BY g.k');
    const rows = reader.getRows();
    const lines = [' ' + title];
    const grand = [0, 0, 0, 0, 0, 0];
    for (const r of rows) {
      const v = r.slice(2).map(Number);
      for (let i = 0; i < 6; ++i) grand[i] += v[i];
      const name = r[1] === null ? null : String(r[1]);
      let line = name === null ? '  Not found ????     '
        : ' ' + String(r[0]).padStart(4) + ' ' + name.slice(0, 15).padEnd(15);
      line += amounts(v);
      if (variance) line += '     ' + num((v[4] - v[5]) - (v[2] - v[3]) - (v[1] - v[0]), 8, 0);
      lines.push(line);
    }
    let g = ' Grand Totals        ' + amounts(grand);
    if (variance) g += '     ' + num((grand[4] - grand[5]) - (grand[2] - grand[3]) - (grand[1] - grand[0]), 8, 0);
    lines.push(g);
    fs.writeFileSync(out, lines.join('\r\n') + '\r\n');
    report(start);
    con.closeSync();
    return;
  }
  if (what === 'import') {
    const [csv, db] = args;
    const inst = await DuckDBInstance.create(db);
    const con = await inst.connect();
    const start = clock();
    await con.run(kTable);
    await con.run(`COPY wip1 FROM '${csv}' (HEADER)`);
    for (const s of kIndexes) await con.run(s);
    await con.run('CHECKPOINT');
    report(start);
    const r = (await con.runAndReadAll(
      'SELECT COUNT(*), SUM(LENGTH(ref)), SUM(proj_no), SUM(date::BIGINT),' +
      ' SUM(ROUND(sales_est * 100)::BIGINT), SUM(ROUND(act_sale * 100)::BIGINT),' +
      ' SUM(ROUND(adj_sale * 100)::BIGINT), SUM(ROUND(cost_est * 100)::BIGINT),' +
      ' SUM(ROUND(act_cost * 100)::BIGINT), SUM(ROUND(adj_cost * 100)::BIGINT),' +
      ' SUM(cost_no), SUM(supp_no) FROM wip1')).getRows()[0];
    console.log('@check rows=' + r[0] + ' sums=' + r.slice(1).map(String).join(','));
    con.closeSync();
    return;
  }
  throw new Error('unknown operation ' + what);
}

// The six amounts from column 22, as the summary lines show them.
function amounts(v) {
  const [se, as, ads, ce, ac, adc] = [v[1], v[4], v[5], v[0], v[2], v[3]];
  return ' ' + [ce, se, se - ce, ac - adc, as - ads, (as - ads) - (ac - adc)]
    .map((x) => num(x, 8, 0)).join(' ');
}

main().catch((e) => {
  console.error(String(e && e.stack || e));
  process.exit(1);
});
