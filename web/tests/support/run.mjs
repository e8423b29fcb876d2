// `npm test [files...]`: stages the page files once for every test file (unless the build's
// staged copy is named in BW_WEB_ASSETS), runs node's test runner and removes the copy after.
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { stageAssets } from './server.mjs';

const own = process.env.BW_WEB_ASSETS ? null : stageAssets();
const env = own ? { ...process.env, BW_WEB_ASSETS: own } : process.env;
const args = process.argv.slice(2);
// Ctrl+C reaches the test runner too; this process waits for it and then cleans up.
process.on('SIGINT', () => {});
process.on('SIGTERM', () => {});
let status = 1;
try {
  status = spawnSync(process.execPath, ['--test', ...args], { stdio: 'inherit', env }).status ?? 1;
} finally {
  if (own) rmSync(own, { recursive: true, force: true });
}
process.exit(status);
