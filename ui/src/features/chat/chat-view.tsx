import { Bot, Send, User } from 'lucide-react';
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';
import { clockOf } from '../../lib/format';
import type { ChatMessage } from './chat';
import { sendQuestion, useConversation } from './chat-store';

const MAX_INPUT_HEIGHT = 120;

export function ChatView() {
  const { messages, pending } = useConversation();
  const [input, setInput] = useState('');
  const box = useRef<HTMLTextAreaElement>(null);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages, pending]);

  const fitBox = () => {
    const element = box.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(element.scrollHeight, MAX_INPUT_HEIGHT)}px`;
  };

  const send = () => {
    if (!sendQuestion(input)) return;
    setInput('');
    if (box.current) box.current.style.height = 'auto';
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  const onChange = (event: ChangeEvent<HTMLTextAreaElement>) => {
    setInput(event.target.value);
    fitBox();
  };

  const canSend = input.trim() !== '' && !pending;

  return (
    <div className="flex h-full flex-col">
      <header className="flex h-16 shrink-0 items-center gap-3 border-b border-border px-6">
        <div className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent/20">
          <Bot size={18} className="text-accent" />
        </div>
        <div>
          <h1 className="text-base font-semibold text-text-primary">Asistente IA</h1>
          <p className="text-xs text-text-secondary">Pregunta sobre tu tiempo y productividad</p>
        </div>
      </header>

      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-testid="message-list">
        <div className="flex flex-col gap-4">
          {messages.map((entry) => (
            <MessageLine key={entry.id} entry={entry} />
          ))}
          {pending && (
            <div className="flex items-start gap-3" data-testid="typing">
              <AssistantAvatar />
              <div className="flex gap-1 rounded-xl border border-border bg-surface px-4 py-3">
                {[0, 150, 300].map((delay) => (
                  <span
                    key={delay}
                    className="h-2 w-2 animate-bounce rounded-full bg-text-secondary/50"
                    style={{ animationDelay: `${delay}ms` }}
                  />
                ))}
              </div>
            </div>
          )}
          <div ref={end} />
        </div>
      </div>

      <div className="shrink-0 border-t border-border px-6 py-4">
        <div className="flex items-end gap-2 rounded-xl border border-border bg-surface p-2 transition-colors focus-within:border-accent/50">
          <textarea
            ref={box}
            rows={1}
            value={input}
            onChange={onChange}
            onKeyDown={onKeyDown}
            placeholder="Pregunta sobre tu productividad..."
            aria-label="Pregunta"
            className="max-h-[120px] flex-1 resize-none bg-transparent px-2 py-1.5 text-sm text-text-primary placeholder:text-text-secondary focus:outline-none"
          />
          <button
            type="button"
            aria-label="Enviar"
            disabled={!canSend}
            onClick={send}
            className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-accent text-white transition-colors hover:bg-accent-hover disabled:cursor-not-allowed disabled:bg-accent/30"
          >
            <Send size={16} />
          </button>
        </div>
        <p className="mt-2 text-center text-micro text-text-secondary">
          Respuestas generadas con IA a partir de tu actividad registrada
        </p>
      </div>
    </div>
  );
}

function AssistantAvatar() {
  return (
    <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-surface-hover">
      <Bot size={14} className="text-text-secondary" />
    </span>
  );
}

function MessageLine({ entry }: { entry: ChatMessage }) {
  const mine = entry.role === 'user';
  return (
    <div
      className={`flex animate-fade-in items-start gap-3 ${mine ? 'flex-row-reverse' : ''}`}
      data-testid="chat-message"
      data-role={entry.role}
      data-id={entry.id}
    >
      {mine ? (
        <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-accent">
          <User size={14} className="text-white" />
        </span>
      ) : (
        <AssistantAvatar />
      )}
      <div
        className={`max-w-[75%] rounded-xl px-4 py-2.5 ${
          mine ? 'bg-accent text-white' : 'border border-border bg-surface text-text-primary'
        }`}
      >
        <p className="text-sm leading-relaxed whitespace-pre-wrap" data-testid="message-content">
          {entry.content}
        </p>
        <p className={`mt-1.5 text-micro ${mine ? 'text-white/60' : 'text-text-secondary'}`}>
          {clockOf(entry.timestamp)}
        </p>
      </div>
    </div>
  );
}
