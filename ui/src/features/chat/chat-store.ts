// The conversation lives with the page, not with the view: leaving the Chat and coming back shows
// it as it was, and an answer that arrives meanwhile is added all the same. It ends with the window.

import { useSyncExternalStore } from 'react';
import { askAssistant } from '../../lib/bridge';
import { APOLOGY, greeting, message, type ChatMessage } from './chat';

export interface Conversation {
  messages: ChatMessage[];
  pending: boolean;
}

let conversation: Conversation | null = null;
const listeners = new Set<() => void>();

function current(): Conversation {
  conversation ??= { messages: [greeting(new Date())], pending: false };
  return conversation;
}

function update(change: (now: Conversation) => Conversation): void {
  conversation = change(current());
  listeners.forEach((listener) => listener());
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useConversation(): Conversation {
  return useSyncExternalStore(subscribe, current);
}

/** Asks the assistant; false when nothing was sent (an empty question, or one still pending). */
export function sendQuestion(text: string): boolean {
  const question = text.trim();
  if (question === '' || current().pending) return false;
  update((now) => ({ messages: [...now.messages, message('user', question, new Date())], pending: true }));
  askAssistant(question).then(
    (answer) =>
      update((now) => ({ messages: [...now.messages, message('assistant', answer, new Date())], pending: false })),
    (error: unknown) => {
      // The member sees the apology; what went wrong is for the console.
      console.error('[chat] ask_assistant failed:', error);
      update((now) => ({ messages: [...now.messages, message('error', APOLOGY, new Date())], pending: false }));
    },
  );
  return true;
}
