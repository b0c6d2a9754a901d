// Errors of the mod catalogues. Each class sets its own `name`, so a caller can tell them apart
// after they crossed an await or were copied into a message.

export class ModProviderError extends Error {
  /** For HTTP failures: {status, body}. */
  readonly detail: unknown;
  constructor(message: string, detail?: unknown) {
    super(message);
    this.name = 'ModProviderError';
    this.detail = detail;
  }
}

export class ModProviderRateLimitedError extends ModProviderError {
  readonly retryAfterMs: number;
  constructor(message: string, retryAfterMs: number) {
    super(message);
    this.name = 'ModProviderRateLimitedError';
    this.retryAfterMs = retryAfterMs;
  }
}

export class ModProviderNotFoundError extends ModProviderError {
  readonly resource: string;
  constructor(resource: string) {
    super(`provider resource not found: ${resource}`);
    this.name = 'ModProviderNotFoundError';
    this.resource = resource;
  }
}

/** A sentence meant for the player, shown as it is. */
export class DependencyResolutionError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'DependencyResolutionError';
  }
}

/** How a catalogue client makes its three kinds of failure. */
export type CatalogueErrorFactory = {
  notFound(resource: string): ModProviderNotFoundError;
  rateLimited(message: string, retryAfterMs: number): ModProviderRateLimitedError;
  other(message: string, detail?: unknown): ModProviderError;
};

export const modProviderErrors: CatalogueErrorFactory = {
  notFound: (resource) => new ModProviderNotFoundError(resource),
  rateLimited: (message, retryAfterMs) => new ModProviderRateLimitedError(message, retryAfterMs),
  other: (message, detail) => new ModProviderError(message, detail),
};
