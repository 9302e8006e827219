import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/app';
import { hasShellBridge, installMockBridge, type MockBridge } from './lib/bridge';
import './styles.css';

declare global {
  interface Window {
    /** A mock bridge put in place before the page loads (browser tests). */
    __orbanelMockBridge?: MockBridge;
  }
}

async function start() {
  // Outside the application window there is no shell: use the mock a test put in place, or
  // the demonstration core so the page can be previewed in a plain browser.
  if (!hasShellBridge()) {
    if (window.__orbanelMockBridge) {
      installMockBridge(window.__orbanelMockBridge);
    } else {
      const { demoBridge } = await import('./lib/demo-bridge');
      installMockBridge(demoBridge());
    }
  }
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

void start();
