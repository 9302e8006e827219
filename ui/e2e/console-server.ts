// A real orbanel_server for the console's browser tests: its own data directory, members added
// with its own tool, blocks uploaded through its device API, sign-in links from `console-link`.
// The server packs the console page when it is built: build the page (npm run build:console)
// before the server.

import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

/** The server binary: ORBANEL_SERVER, else the one the test build makes. */
export const SERVER_BINARY =
  process.env.ORBANEL_SERVER ?? resolve(import.meta.dirname, '../../build/test/orbanel_server');

export interface SeedBlock {
  start: string;
  end: string;
  clientId: string | null;
  category: string;
  isMeeting?: boolean;
}

export interface SeedMember {
  name: string;
  admin?: boolean;
  /** What the member's tracker says it runs on; a member without blocks never contacts the server. */
  device?: { appVersion: string; osVersion: string };
  blocks?: SeedBlock[];
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => (address && typeof address === 'object' ? done(address.port) : fail(new Error('no port'))));
    });
  });
}

export class RealServer {
  /** Device token of each member, by name. */
  readonly tokens = new Map<string, string>();

  private constructor(
    readonly url: string,
    readonly dataDir: string,
    private readonly child: ChildProcess,
  ) {}

  /** Starts a server in a fresh data directory with `members` added and their blocks uploaded. */
  static async start(members: readonly SeedMember[]): Promise<RealServer> {
    if (!existsSync(SERVER_BINARY)) {
      throw new Error(
        `${SERVER_BINARY} is missing: build it (cmake --build build/test --target orbanel_server) or set ORBANEL_SERVER`,
      );
    }
    const dataDir = await mkdtemp(join(tmpdir(), 'orbanel-console-'));
    const tokens = new Map<string, string>();
    for (const member of members) {
      const args = ['add-member', '--data', dataDir, member.name, ...(member.admin ? ['--admin'] : [])];
      const { stdout } = await run(SERVER_BINARY, args);
      tokens.set(member.name, stdout.trim().split('\n').at(-1)!.trim());
    }
    const port = await freePort();
    const child = spawn(SERVER_BINARY, ['serve', '--data', dataDir, '--listen', `127.0.0.1:${port}`], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0' },
    });
    const log: string[] = [];
    child.stderr!.on('data', (chunk: Buffer) => log.push(chunk.toString()));
    await new Promise<void>((done, fail) => {
      let out = '';
      child.stdout!.on('data', (chunk: Buffer) => {
        out += chunk.toString();
        if (out.includes('listening on')) done();
      });
      child.once('exit', (code) => fail(new Error(`orbanel_server exited (${code}): ${log.join('')}`)));
    });
    const server = new RealServer(`http://127.0.0.1:${port}`, dataDir, child);
    for (const [name, token] of tokens) server.tokens.set(name, token);
    for (const member of members) if (member.blocks || member.device) await server.upload(member);
    return server;
  }

  /** A device request with a member's token. */
  device(name: string, path: string, init: RequestInit = {}): Promise<Response> {
    return fetch(this.url + path, {
      ...init,
      headers: { ...(init.headers as Record<string, string>), Authorization: `Bearer ${this.tokens.get(name)}` },
    });
  }

  private async upload(member: SeedMember): Promise<void> {
    const activities = (member.blocks ?? []).map((block, index) => ({
      id: `seed-${member.name}-${index}`.replace(/\s+/g, '-'),
      timestampStart: block.start,
      timestampEnd: block.end,
      durationSeconds: (Date.parse(block.end) - Date.parse(block.start)) / 1000,
      appName: 'Code',
      windowTitle: `bloque ${index}`,
      url: null,
      clientId: block.clientId,
      projectId: null,
      category: block.category,
      confidenceScore: 0.9,
      isIdle: false,
      isMeeting: block.isMeeting ?? false,
      manuallyCorrected: false,
      customLabel: null,
    }));
    const device = member.device ?? { appVersion: '0.0.0', osVersion: 'Linux' };
    const response = await this.device(member.name, '/api/sync', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ ...device, activities }),
    });
    const answer = await response.text();
    if (response.status !== 200 || answer.includes('rejected'))
      throw new Error(`seeding ${member.name}: ${response.status} ${answer}`);
  }

  /** A one-time sign-in link for `name`, as the owner would run it. */
  async signInLink(name: string): Promise<string> {
    const { stdout } = await run(SERVER_BINARY, ['console-link', '--data', this.dataDir, name, '--url', this.url]);
    return stdout.trim().split('\n').at(-1)!.trim();
  }

  async stop(): Promise<void> {
    if (this.child.exitCode === null) {
      const exited = new Promise((done) => this.child.once('exit', done));
      this.child.kill('SIGTERM');
      await exited;
    }
    await rm(this.dataDir, { recursive: true, force: true });
  }
}
