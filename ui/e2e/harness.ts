// Runs the built page in Debian's Chromium with a scripted core behind the mock bridge.

import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { mkdir } from 'node:fs/promises';

const DIST = resolve(import.meta.dirname, '../dist');
export const ARTIFACTS = resolve(import.meta.dirname, 'artifacts');

/** The window's usual size and its minimum: every view must work at both. */
export const WINDOW_SIZES = [
  { name: '1200x800', width: 1200, height: 800 },
  { name: '900x600', width: 900, height: 600 },
] as const;

export type WindowSize = (typeof WINDOW_SIZES)[number];

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves ui/dist on 127.0.0.1 with a free port. */
export async function serveDist(): Promise<StaticServer> {
  const server: Server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    const file = normalize(join(DIST, path === '/' ? 'index.html' : path));
    if (!file.startsWith(DIST)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('no port');
  return {
    url: `http://127.0.0.1:${address.port}/`,
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** The core and shell as the page sees them: scripted answers and a log of every call. */
export class FakeCore {
  readonly calls: Call[] = [];
  /** Calls received and not yet answered. */
  inFlight = 0;
  private readonly handlers = new Map<string, Handler>();

  constructor(handlers: Record<string, Handler> = {}) {
    for (const [cmd, handler] of Object.entries(handlers)) this.handlers.set(cmd, handler);
  }

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  count(cmd: string): number {
    return this.callsOf(cmd).length;
  }

  async answer(cmd: string, args: Record<string, unknown>): Promise<{ ok: boolean; value: unknown }> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) return { ok: false, value: `unknown command: ${cmd}` };
    this.inFlight += 1;
    try {
      return { ok: true, value: (await handler(args)) ?? null };
    } catch (error) {
      return { ok: false, value: typeof error === 'string' ? error : String(error) };
    } finally {
      this.inFlight -= 1;
    }
  }
}

/** A promise with its resolve and reject in hand, for answers the test releases later. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Session {
  page: Page;
  context: BrowserContext;
  /** Console lines the page wrote, "type: text". */
  console: string[];
  /** Loads the page, with the clock stopped at `now` when given. */
  open(now?: Date): Promise<void>;
  close(): Promise<void>;
}

/** One Chromium per test file; Playwright gives it a fresh temporary profile and removes it. */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

/** A fresh browser context (own storage) whose page talks to `core` through the mock bridge. */
export async function startSession(browser: Browser, baseUrl: string, core: FakeCore): Promise<Session> {
  const context = await browser.newContext({
    timezoneId: 'Europe/Madrid',
    locale: 'es-ES',
    viewport: { width: 1280, height: 860 },
  });
  const page = await context.newPage();
  const lines: string[] = [];
  page.on('console', (message) => lines.push(`${message.type()}: ${message.text()}`));
  await context.exposeFunction('__orbanelTestCall', (cmd: string, args: Record<string, unknown>) =>
    core.answer(cmd, args),
  );
  await context.addInitScript(() => {
    type Reply = { ok: boolean; value: unknown };
    const call = (window as unknown as { __orbanelTestCall: (c: string, a: unknown) => Promise<Reply> })
      .__orbanelTestCall;
    (window as unknown as { __orbanelMockBridge: unknown }).__orbanelMockBridge = async (
      cmd: string,
      args: unknown,
    ) => {
      const reply = await call(cmd, args);
      if (!reply.ok) throw reply.value;
      return reply.value;
    };
  });
  return {
    page,
    context,
    console: lines,
    async open(now?: Date) {
      if (now) {
        await page.clock.install({ time: new Date(now.getTime() - 1000) });
        await page.clock.pauseAt(now);
      }
      await page.goto(baseUrl);
    },
    close: () => context.close(),
  };
}

export interface PageSuite {
  readonly browser: Browser;
  readonly server: StaticServer;
  /** The session of the running test. */
  readonly session: Session;
  /** Opens the page in a fresh context, talking to `core`, with the clock stopped at `now`. */
  open(core: FakeCore, now: Date): Promise<Page>;
}

/** Registers the hooks of a browser test file: one server and browser, one context per test. */
export function pageSuite(): PageSuite {
  let server: StaticServer | undefined;
  let browser: Browser | undefined;
  let session: Session | undefined;
  beforeAll(async () => {
    server = await serveDist();
    browser = await launchBrowser();
    await mkdir(ARTIFACTS, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    await session?.close();
    session = undefined;
  });
  return {
    get browser() {
      return browser!;
    },
    get server() {
      return server!;
    },
    get session() {
      return session!;
    },
    async open(core, now) {
      session = await startSession(browser!, server!.url, core);
      await session.open(now);
      return session.page;
    },
  };
}

/**
 * Lets the answers already on their way reach the page before asserting that something did not
 * change. The page's own timers are frozen, so this waits in real time.
 */
export async function settle(core: FakeCore): Promise<void> {
  await expect.poll(() => core.inFlight).toBe(0);
  await new Promise((done) => setTimeout(done, 500));
}
